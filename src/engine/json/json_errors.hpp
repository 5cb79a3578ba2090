// Failures of reading JSON: syntax codes with one text table, the record-level messages,
// and the failure value with its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace moxtel::engine::json {

enum class SyntaxError : std::uint8_t {
    eof_value,
    eof_list,
    eof_object,
    eof_string,
    expected_colon,
    expected_comma_or_bracket,
    expected_comma_or_brace,
    expected_ident,
    expected_value,
    invalid_escape,
    invalid_number,
    number_out_of_range,
    invalid_unicode,
    control_character,
    key_must_be_string,
    lone_leading_surrogate,
    trailing_comma,
    trailing_characters,
    unexpected_end_of_hex_escape,
    recursion_limit,
};
inline constexpr int syntax_error_count = static_cast<int>(SyntaxError::recursion_limit) + 1;

[[nodiscard]] std::string_view syntax_error_text(SyntaxError code);

// Record-level messages; `found` is a description from json_describe.hpp.
[[nodiscard]] std::string missing_field_message(std::string_view key);
[[nodiscard]] std::string duplicate_field_message(std::string_view key);
[[nodiscard]] std::string invalid_length_message(std::size_t length, std::string_view expected);
[[nodiscard]] std::string invalid_type_message(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_value_message(std::string_view found, std::string_view expected);

// A failed read: line 0 means no position.
struct ReadFailure {
    std::string description;
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    // "{description} at line {line} column {column}", or the description alone for line 0.
    [[nodiscard]] std::string text() const;

    bool operator==(const ReadFailure&) const = default;
};

// Line and column of byte offset `pos`: lines end only at line feeds; the column counts bytes.
[[nodiscard]] ReadFailure failure_at(std::string_view input, std::size_t pos,
                                     std::string description);

}  // namespace moxtel::engine::json
