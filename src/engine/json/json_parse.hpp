// Bytes to a value tree (the connector's reply): every value is read, nesting stops at 128
// levels, a repeated key keeps the later value, numbers keep one of three kinds.
#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "engine/json/json_errors.hpp"
#include "engine/json/json_value.hpp"

namespace moxtel::engine::json {

[[nodiscard]] tl::expected<Value, ReadFailure> parse_value_tree(std::string_view input);

}  // namespace moxtel::engine::json
