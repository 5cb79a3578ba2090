/*
 * Tests the Unicode helpers against ICU. Lower-casing every scalar value is compared with ICU's
 * full mapping of that character taken alone. White space and alphanumeric checks are tested on
 * chosen members and non-members. The UTF-8 decoder is tested on truncated and malformed byte
 * sequences, and trim on white space next to bytes that are not UTF-8. The helpers utf8 and
 * icu_full_lower both produce UTF-8, so results compare as plain strings.
 */
#include "engine/text/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>

namespace moxtel::engine::unicode {
namespace {

// Uses the engine's own encoder, so the boundary test below checks decode_utf8 against
// append_utf8.
std::string utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

// The reference: ICU's full lower-case mapping of the character alone, root locale.
std::string icu_full_lower(char32_t cp) {
    // One code point needs at most two UTF-16 units, so the unchecked append fits; the only caller
    // skips surrogates.
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(cp));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    // An empty locale string selects ICU's root locale, so no language-specific casing rule
    // applies; n is the mapped length in UTF-16 units, which are read back one code point at a
    // time.
    const int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
    std::string out;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT_UNSAFE(dst, i, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

TEST(Unicode, LowerCaseOfEveryCharacterIsTheFullMappingTakenAlone) {
    // Walks every code point up to U+10FFFF except the surrogate block, which holds no scalar
    // values; ASSERT stops at the first mismatch and prints it in hex.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string out;
        append_lower(out, cp);
        ASSERT_EQ(out, icu_full_lower(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    std::string out;
    // U+0130 lower-cases to i followed by a combining mark, two code points from one.
    append_lower(out, 0x130);
    EXPECT_EQ(out, "i\xCC\x87");
    out.clear();
    append_lower(out, 0x3A3);
    EXPECT_EQ(out, "\xCF\x83");  // always σ, never the final form
}

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
    // Includes NEL (0x85) and the line and paragraph separators, which carry the White_Space
    // property.
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                               0x85,   0xA0,   0x1680, 0x2000, 0x2007, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t cp : spaces) EXPECT_TRUE(is_white_space(cp)) << std::hex << unsigned(cp);
    // These may look like separators but lack the White_Space property, so they must not count.
    const char32_t others[] = {0x00, 0x1C, 0x1F, 0x200B, 0xFEFF, 0x180E, 'a', 0xFFFD};
    for (char32_t cp : others) EXPECT_FALSE(is_white_space(cp)) << std::hex << unsigned(cp);
}

TEST(Unicode, AlphanumericIsAlphabeticOrNumeric) {
    // Letters and digits of any script count, as do other numbers such as superscripts and
    // fractions, letter numbers, and marks that carry the Alphabetic property.
    const char32_t kept[] = {'a',
                             'Z',
                             '0',
                             0xE9,
                             0x3A3,
                             0x6771 /* 東 */,
                             0xB2 /* ² */,
                             0xBD /* ½ */,
                             0x216B /* Ⅻ */,
                             0x0663 /* Arabic-Indic 3 */,
                             0x0345 /* alphabetic mark */,
                             0x30FC /* ー */};
    for (char32_t cp : kept) EXPECT_TRUE(is_alphanumeric(cp)) << std::hex << unsigned(cp);
    // Punctuation, a combining accent without the Alphabetic property, format characters, a
    // currency symbol, the replacement character and an emoji are all rejected.
    const char32_t dropped[] = {'\'',   '-',    '_',    0x2014, 0x2026, 0x0301,
                                0x200B, 0xFEFF, 0x20AC, 0xFFFD, 0x1F600};
    for (char32_t cp : dropped) EXPECT_FALSE(is_alphanumeric(cp)) << std::hex << unsigned(cp);
}

TEST(Unicode, DecodingNeverReadsPastTheText) {
    // In each malformed case listed here, every rejected byte yields its own replacement
    // character.
    const struct {
        std::string bytes;
        std::u32string code_points;
    } cases[] = {
        {"a\xC3\xA9", U"a\u00E9"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3", U"\uFFFD"},                                // cut short
        {"\xE2\x82", U"\uFFFD\uFFFD"},                      // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xFF"
         "b",
         U"\uFFFDb"},
    };
    // decode_utf8 must advance pos on every call, errors included, or this loop would never end;
    // it must also never move pos past the end.
    for (const auto& c : cases) {
        std::u32string got;
        std::size_t pos = 0;
        while (pos < c.bytes.size()) got.push_back(decode_utf8(c.bytes, pos));
        EXPECT_EQ(got, c.code_points) << c.bytes;
    }
    // The first and last code points of each UTF-8 length must decode back to themselves and
    // consume exactly their own bytes.
    for (char32_t cp :
         {U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        const std::string s = utf8(cp);
        std::size_t pos = 0;
        EXPECT_EQ(decode_utf8(s, pos), cp);
        EXPECT_EQ(pos, s.size());
    }
}

TEST(Unicode, TrimRemovesWhiteSpaceOnly) {
    // A tab, a no-break space, an ideographic space and a line feed are all stripped from the
    // ends, while the inner space stays.
    EXPECT_EQ(trim(" \t\u00A0x y\u3000\n"), "x y");
    // Zero-width space is not white space, so trim keeps it.
    EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");
    // A stray byte that is not valid UTF-8 survives trimming untouched.
    EXPECT_EQ(trim(" \x80 "), "\x80");
    EXPECT_EQ(trim(""), "");
    // Text made only of white space trims to empty.
    EXPECT_EQ(trim(" \u2028 "), "");
}

}  // namespace
}  // namespace moxtel::engine::unicode
