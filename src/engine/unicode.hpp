// Small UTF-8 and Unicode helpers over ICU for the text services the engine needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moxtel::engine::unicode {

// Decodes the code point at `pos` and advances past it. A malformed sequence yields U+FFFD
// and advances one byte, so any byte string can be walked without reading out of bounds.
char32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

// True for characters with the White_Space property (not just ASCII blanks).
bool is_white_space(char32_t cp);

// Alphanumeric: Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

// Removes White_Space characters from both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full lower-case mapping of one character, without context (U+0130 gives two characters).
void append_lower(std::string& out, char32_t cp);

// Full lower-case mapping of a whole text, with context (final sigma).
std::string to_lower(std::string_view text);

// True when `text` starts with `prefix` compared without regard to ASCII letter case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);

// True when the bytes form valid UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace moxtel::engine::unicode
