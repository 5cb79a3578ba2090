// Every byte string gives a record or exactly one failure, for every reader. And whitespace
// between tokens is only a separator: widening every run of it to 17-40 bytes (long enough for
// the sixteen-byte skips, ending anywhere near the end of the input) gives the same value, or a
// failure with the same description; only the failure's position may move.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/json/json_parse.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/tree_read.hpp"

using namespace moxtel::engine;

namespace {

bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The input with each run of whitespace outside strings repeated up to 17-40 bytes. Strings are
// followed the way the readers follow them (a backslash takes the next byte, `\u` four more), so
// whitespace the readers would see inside a string is left alone.
std::string widen_whitespace(std::string_view in, bool& widened) {
    std::string out;
    out.reserve(in.size() * 4);
    widened = false;
    bool in_string = false;
    std::size_t salt = in.size();
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (in_string) {
            std::size_t take = 1;
            if (c == '\\')
                take = i + 1 < in.size() && in[i + 1] == 'u' ? 6 : 2;
            else if (c == '"')
                in_string = false;
            take = std::min(take, in.size() - i);
            out.append(in.substr(i, take));
            i += take;
            continue;
        }
        if (!is_ws(c)) {
            in_string = c == '"';
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < in.size() && is_ws(in[end])) ++end;
        const std::string_view run = in.substr(i, end - i);
        salt = salt * 31 + run.size() + static_cast<unsigned char>(run[0]);
        const std::size_t target = 17 + salt % 24;
        for (std::size_t k = 0; k < std::max(target, run.size()); ++k)
            out.push_back(run[k % run.size()]);
        widened = true;
        i = end;
    }
    return out;
}

template <class T>
void same_outcome(const ReadResult<T>& a, const ReadResult<T>& b) {
    if (a.has_value() != b.has_value()) std::abort();
    if (a.has_value() ? !(*a == *b) : a.error().description != b.error().description) std::abort();
}

template <class T>
void read_both(std::string_view input, std::string_view wide) {
    same_outcome(read_document<T>(input), read_document<T>(wide));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)read_document<Session>(input);
    (void)read_document<Recipe>(input);
    (void)read_document<std::vector<Selection>>(input);
    (void)read_document<Clip>(input);
    auto tree = json::parse_value_tree(input);
    if (tree) {
        (void)json::write_compact(*tree);
        const json::Value* member = tree->member("snapshot");
        (void)read_snapshot_tree(member ? *member : *tree);
    }

    bool widened = false;
    const std::string wide = widen_whitespace(input, widened);
    if (!widened) return 0;
    read_both<Session>(input, wide);
    read_both<Recipe>(input, wide);
    read_both<std::vector<Selection>>(input, wide);
    read_both<Asset>(input, wide);
    auto wide_tree = json::parse_value_tree(wide);
    if (tree.has_value() != wide_tree.has_value()) std::abort();
    if (tree ? !(*tree == *wide_tree) : tree.error().description != wide_tree.error().description)
        std::abort();
    return 0;
}
