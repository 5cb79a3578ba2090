// Every byte string gives a record or exactly one failure, for every reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/json_parse.hpp"
#include "engine/record_read.hpp"
#include "engine/tree_read.hpp"

using namespace moxtel::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)read_document<Session>(input);
    (void)read_document<Recipe>(input);
    (void)read_document<std::vector<Selection>>(input);
    (void)read_document<Clip>(input);
    if (auto tree = json::parse_value_tree(input)) {
        (void)json::write_compact(*tree);
        const json::Value* member = tree->member("snapshot");
        (void)read_snapshot_tree(member ? *member : *tree);
    }
    return 0;
}
