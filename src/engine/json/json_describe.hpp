// How a value found in place of the expected one is named in "invalid type" and
// "invalid value" messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/json/json_value.hpp"

namespace moxtel::engine::json {

// "string \"...\"" with the text escaped: \" \\ \t \r \n \0, and \u{hex} for the categories
// Cc Cf Co Cn Zl Zp Zs (except the space) and for Grapheme_Extend characters.
[[nodiscard]] std::string describe_string(std::string_view text);
[[nodiscard]] std::string describe_uint(std::uint64_t value);  // "integer `5`"
[[nodiscard]] std::string describe_int(std::int64_t value);    // "integer `-1`"
[[nodiscard]] std::string describe_double(double value);       // "floating point `1.5`"
[[nodiscard]] std::string_view describe_bool(bool value);      // "boolean `true`"
inline constexpr std::string_view describe_null = "null";
inline constexpr std::string_view describe_array = "sequence";
inline constexpr std::string_view describe_object = "map";

[[nodiscard]] std::string describe_value(const Value& value);

}  // namespace moxtel::engine::json
