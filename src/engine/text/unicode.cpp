/*
 * Implements the declared UTF-8 and Unicode helpers. Code points below 0x80 are answered by range
 * tests, and only other characters reach ICU. Text is walked with decode_utf8, which turns each
 * malformed byte into U+FFFD, so trimming and lower-casing accept any bytes. Whole-text
 * lower-casing converts to UTF-16 once, lets ICU map it, and converts back. is_valid_utf8 is a
 * separate, strict check.
 */
#include "engine/text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace moxtel::engine::unicode {

// The length follows the code point's size, and its bits are spread over a lead byte and six-bit
// continuation bytes: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_white_space(char32_t cp) {
    // Tab through carriage return (0x09–0x0D) and space are the ASCII White_Space characters;
    // U+0085, U+00A0 and the rest go to ICU.
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_alphanumeric(char32_t cp) {
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    const auto c = static_cast<UChar32>(cp);
    if (u_isUAlphabetic(c)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_non_latin_letter(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    if (!u_isUAlphabetic(c)) return false;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    if (U_FAILURE(error)) return false;
    // Common and Inherited are shared across scripts, so their letters are not counted; a script
    // look-up error also gives false.
    return script != USCRIPT_LATIN && script != USCRIPT_COMMON && script != USCRIPT_INHERITED;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // A malformed byte decodes to U+FFFD, which is not white space, so trimming stops there.
        if (!is_white_space(decode_utf8(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last character (at most four bytes).
        std::size_t start = end - 1;
        // At most three continuation bytes are stepped over, so start lands on a lead byte or on a
        // stray continuation byte.
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        const char32_t cp = decode_utf8(text, next);
        // With "a" then the bytes C2 A0 (U+00A0), end 3 steps back to start 1 and decoding ends at
        // 3. The character is white space and is cut, leaving "a".
        if (next != end) {
            // Not a whole character ending here: a stray byte, never white space.
            break;
        }
        if (!is_white_space(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

namespace {
// ICU works in UTF-16; convert the whole text once.
std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // One unit per byte is an upper bound: one to three bytes give one unit, four give two, and a
    // malformed byte gives one U+FFFD.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = decode_utf8(text, pos);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
            // 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

void append_utf16(std::string& out, const char16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        // Recombines the pairs that to_utf16 made; any other unit is encoded alone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, cp);
    }
}

std::u16string lower16(const std::u16string& src) {
    // Eight spare units allow for lower case growing longer, and the empty locale is ICU's root
    // locale. On overflow ICU returns the needed length in n, and the retry uses exactly that
    // length.
    std::u16string dst(src.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                             reinterpret_cast<const UChar*>(src.data()),
                             static_cast<int32_t>(src.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        dst.assign(static_cast<std::size_t>(n), u'\0');
        status = U_ZERO_ERROR;
        n = u_strToLower(reinterpret_cast<UChar*>(dst.data()), n,
                         reinterpret_cast<const UChar*>(src.data()),
                         static_cast<int32_t>(src.size()), "", &status);
    }
    // Any other failure gives back the text unchanged.
    if (U_FAILURE(status)) return src;
    dst.resize(static_cast<std::size_t>(n));
    return dst;
}
}  // namespace

void append_lower(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
        return;
    }
    // Without context and in the root locale, the full mapping of a single character equals
    // the simple one except for U+0130, whose lower case is two characters. The simple mapping
    // is a table look-up; the full one goes through ICU's locale-aware string API.
    if (cp == 0x130) {
        out += "i\xCC\x87";
        return;
    }
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
}

std::string to_lower(std::string_view text) {
    // A text wholly in ASCII is lowered byte by byte. Anything else goes whole through ICU, so
    // that context such as final sigma applies.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string out;
    out.reserve(text.size());
    if (ascii) {
        for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        return out;
    }
    const std::u16string lowered = lower16(to_utf16(text));
    append_utf16(out, lowered.data(), lowered.size());
    return out;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    // Only ASCII letters are folded; other bytes must match exactly, and an empty prefix always
    // matches.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Each length test comes before cont, so cont never reads past the end.
    auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            // ASCII runs sixteen, then eight bytes at a time.
#if defined(__SSE2__)
            while (n - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
                if (high != 0) {
                    // The mask has one bit per byte, set where the byte's high bit is set. Its
                    // lowest set bit gives the offset of the first non-ASCII byte.
                    i += static_cast<std::size_t>(__builtin_ctz(high));
                    break;
                }
                i += 16;
            }
#endif
            while (n - i >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                if ((w & 0x8080808080808080ULL) != 0) break;
                i += 8;
            }
            continue;
        }
        // 0xC0, 0xC1 and 0xF5 to 0xFF never lead valid UTF-8, so they fall to the final rejection
        // along with stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            if (n - i < 2 || !cont(i + 1)) return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (n - i < 3 || !cont(i + 1) || !cont(i + 2)) return false;
            if (c == 0xE0 && p[i + 1] < 0xA0) return false;  // overlong
            if (c == 0xED && p[i + 1] > 0x9F) return false;  // surrogate
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (n - i < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            if (c == 0xF0 && p[i + 1] < 0x90) return false;  // overlong
            if (c == 0xF4 && p[i + 1] > 0x8F) return false;  // beyond U+10FFFF
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace moxtel::engine::unicode
