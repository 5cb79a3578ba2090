// Small UTF-8 and Unicode helpers over ICU for the text services the engine needs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moxtel::engine::unicode {

// Decodes the code point at `pos` and advances past it. A malformed sequence yields U+FFFD
// and advances one byte, so any byte string can be walked without reading out of bounds.
// Inline: the search runs it for every character that is not ASCII.
inline char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    auto cont = [&](std::size_t i) {
        return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    };
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(s[i]) & 0x3F; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(pos + 1)) {
        const char32_t cp = ((b0 & 0x1Fu) << 6) | byte(pos + 1);
        pos += 2;
        return cp;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(pos + 1) && cont(pos + 2)) {
        const char32_t cp = ((b0 & 0x0Fu) << 12) | (byte(pos + 1) << 6) | byte(pos + 2);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            pos += 3;
            return cp;
        }
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
        const char32_t cp =
            ((b0 & 0x07u) << 18) | (byte(pos + 1) << 12) | (byte(pos + 2) << 6) | byte(pos + 3);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            pos += 4;
            return cp;
        }
    }
    ++pos;
    return 0xFFFD;
}

void append_utf8(std::string& out, char32_t cp);

// True for characters with the White_Space property (not just ASCII blanks).
bool is_white_space(char32_t cp);

// Alphanumeric: Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

// A letter (Alphabetic) of a script other than Latin: Cyrillic, Greek, Arabic, Han…
bool is_non_latin_letter(char32_t cp);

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
