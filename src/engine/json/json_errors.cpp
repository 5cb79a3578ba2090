/*
 * Turns read failures into text. Each syntax code maps to one fixed message, and the record-level
 * helpers format a message around a key, a length or a found/expected pair. failure_at converts a
 * byte offset into the line and column kept in a ReadFailure, and text() appends that position
 * when there is one.
 */
#include "engine/json/json_errors.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace moxtel::engine::json {

// A code outside the enumerators matches no case and falls through to the empty view at the end.
std::string_view syntax_error_text(SyntaxError code) {
    switch (code) {
        case SyntaxError::eof_value:
            return "EOF while parsing a value";
        case SyntaxError::eof_list:
            return "EOF while parsing a list";
        case SyntaxError::eof_object:
            return "EOF while parsing an object";
        case SyntaxError::eof_string:
            return "EOF while parsing a string";
        case SyntaxError::expected_colon:
            return "expected `:`";
        case SyntaxError::expected_comma_or_bracket:
            return "expected `,` or `]`";
        case SyntaxError::expected_comma_or_brace:
            return "expected `,` or `}`";
        case SyntaxError::expected_ident:
            return "expected ident";
        case SyntaxError::expected_value:
            return "expected value";
        case SyntaxError::invalid_escape:
            return "invalid escape";
        case SyntaxError::invalid_number:
            return "invalid number";
        case SyntaxError::number_out_of_range:
            return "number out of range";
        case SyntaxError::invalid_unicode:
            return "invalid unicode code point";
        case SyntaxError::control_character:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case SyntaxError::key_must_be_string:
            return "key must be a string";
        case SyntaxError::lone_leading_surrogate:
            return "lone leading surrogate in hex escape";
        case SyntaxError::trailing_comma:
            return "trailing comma";
        case SyntaxError::trailing_characters:
            return "trailing characters";
        case SyntaxError::unexpected_end_of_hex_escape:
            return "unexpected end of hex escape";
        case SyntaxError::recursion_limit:
            return "recursion limit exceeded";
    }
    return {};
}

std::string missing_field_message(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field_message(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string ReadFailure::text() const {
    if (line == 0) return description;
    return fmt::format("{} at line {} column {}", description, line, column);
}

ReadFailure failure_at(std::string_view input, std::size_t pos, std::string description) {
    // Clamped so that an offset past the end reports the end of the input instead of reading
    // beyond it.
    pos = std::min(pos, input.size());
    const std::string_view before = input.substr(0, pos);
    const auto lines = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t column = last_lf == std::string_view::npos ? pos : pos - last_lf - 1;
    return ReadFailure{std::move(description), lines + 1, column};
}

}  // namespace moxtel::engine::json
