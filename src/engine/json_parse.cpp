/*
 * Every call to parse_value_tree returns a failure, whatever the input text.
 */
#include "engine/json_parse.hpp"

namespace moxtel::engine::json {

tl::expected<Value, ReadFailure> parse_value_tree(std::string_view) {
    return tl::unexpected(ReadFailure{"not implemented", 0, 0});
}

}  // namespace moxtel::engine::json
