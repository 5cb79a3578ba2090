/*
 * Tests how transcript text becomes search words and how a phrase is found across segments.
 * search_words, and the SearchWordCursor stepped by next_search_word, split text on White_Space,
 * keep alphabetic and numeric characters lower-cased, and drop everything else without splitting;
 * normalize_word applies the same rules to one piece. PhraseWords gives each phrase word a number.
 * find_phrase_matches reports each occurrence as a pair of first and last segment indexes. It
 * joins neighbouring segments only when they share a source, the later one does not start earlier,
 * and the gap is at most 120. A randomised test checks that one-pass search against flatten_words
 * with match_phrase_at tried at each position.
 */
#include "engine/search/words.hpp"
#include "transcript_fixture.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace moxtel::engine {
namespace {

using Words = std::vector<std::string>;

using test_support::seg;

using Matches = std::vector<PhraseMatch>;

// Apostrophes, hyphens and other dropped characters join their neighbours rather than splitting
// them, so contractions and compounds become single words.
TEST(Words, SplitsAndNormalisesText) {
    const struct {
        std::string text;
        Words words;
    } cases[] = {
        {"Don't", {"dont"}},
        {"well-known,", {"wellknown"}},
        {"ÉCOLE!", {"école"}},
        {"2024.", {"2024"}},
        {"DON'T — stop", {"dont", "stop"}},
        {"", {}},
        {"  \t\r\n ", {}},
        {"- … — !?", {}},
        {"a\u00A0b", {"a", "b"}},  // no-break space separates
        {"a\u200Bb", {"ab"}},      // zero-width space does not
        {"a\uFEFFb a\x1C"
         "b\x1F"
         "c",
         {"ab", "abc"}},  // nor BOM or information separators
        {"a\u0085b\u1680c\u2007d\u2028e\u2029f\u202Fg\u205Fh\u3000i\x0Bj\x0Ck",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
        {"İstanbul", {"i\u0307stanbul"}},  // the mapping makes the word longer
        {"ΟΔΟΣ Σ", {"οδοσ", "σ"}},         // capital sigma is always σ
        {"STRASSE Straße ẞ", {"strasse", "straße", "ß"}},
        {"x² ½ Ⅻ", {"x²", "½", "ⅻ"}},
        {"cafe\u0301 Café", {"cafe", "café"}},  // a non-alphabetic mark is dropped
        {"東京タワー、大きい。", {"東京タワー大きい"}},
        {"€5 #1 @you", {"5", "1", "you"}},
        {"a\xFF"
         "b \xC3 \xE2\x82",
         {"ab"}},  // stray bytes are dropped, not fatal
        {"  lead  and   trail  ", {"lead", "and", "trail"}},
    };
    for (const auto& c : cases) EXPECT_EQ(search_words(c.text), c.words) << c.text;
}

// The reference, straight from ICU: White_Space splits; Alphabetic, Nd, Nl and No are kept as
// their full lower case taken alone; everything else is dropped.
std::vector<std::string> reference_words(char32_t cp) {
    // The character sits between x and y, so the result shows its effect: two words for a split,
    // xy for a dropped character, and its lower case between x and y for a kept one.
    const auto c = static_cast<UChar32>(cp);
    if (u_isUWhiteSpace(c)) return {"x", "y"};
    const auto type = u_charType(c);
    // Kept classes are Alphabetic plus the decimal, letter and other number categories; anything
    // else is dropped and leaves xy as one word.
    if (!u_isUAlphabetic(c) && type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER &&
        type != U_OTHER_NUMBER)
        return {"xy"};
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, c);
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t m = u_strToLower(dst, 8, src, n, "", &status);
    std::string word = "x";
    for (int32_t i = 0; i < m;) {
        UChar32 out;
        U16_NEXT_UNSAFE(dst, i, out);
        char bytes[4];
        int32_t len = 0;
        // Re-encodes with ICU's own UTF-8 macro, so the reference does not depend on the engine's
        // encoder.
        U8_APPEND_UNSAFE(bytes, len, out);
        word.append(bytes, static_cast<std::size_t>(len));
    }
    return {word + "y"};
}

TEST(Words, EveryCharacterSplitsKeepsOrDropsByItsProperties) {
    std::string text;
    // One cursor serves every text, so each start call must fully reset it.
    SearchWordCursor cursor;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char bytes[4];
        int32_t len = 0;
        U8_APPEND_UNSAFE(bytes, len, static_cast<UChar32>(cp));
        // Upper-case X and Y around the character also check that the neighbouring ASCII letters
        // are lower-cased.
        text.assign("X");
        text.append(bytes, static_cast<std::size_t>(len));
        text.push_back('Y');
        std::vector<std::string> words;
        cursor.start(text);
        while (const auto word = next_search_word(cursor)) words.emplace_back(*word);
        const std::vector<std::string> expected = reference_words(cp);
        ASSERT_EQ(words, expected) << std::hex << static_cast<unsigned>(cp);
        // Normalising the piece alone agrees (a separator would have cut it).
        if (expected.size() == 1) {
            const std::string_view piece(bytes, static_cast<std::size_t>(len));
            ASSERT_EQ("x" + normalize_word(piece) + "y", expected[0])
                << std::hex << static_cast<unsigned>(cp);
        }
    }
}

TEST(Words, LongRunsBeyondAsciiStayWhole) {
    std::string greek, greek_lower, cjk, mixed, mixed_lower;
    // Each run repeats 100 times, so every word is hundreds of bytes long and must still come back
    // whole and lower-cased.
    for (int i = 0; i < 100; ++i) {
        greek += "ΣΟΦΊΑ";
        greek_lower += "σοφία";
        cjk += "東京タワー";
        mixed += "Ωß東ⅫÉ";
        mixed_lower += "ωß東ⅻé";
    }
    EXPECT_EQ(search_words(greek + " " + cjk + "\u3000" + mixed),
              (Words{greek_lower, cjk, mixed_lower}));
    // The exclamation mark is dropped, not a separator, so the Greek and CJK runs merge into one
    // word.
    EXPECT_EQ(search_words(greek + "!" + cjk), (Words{greek_lower + cjk}));
}

TEST(Words, NormalisesOnePiece) {
    EXPECT_EQ(normalize_word("Don't"), "dont");
    EXPECT_EQ(normalize_word("ÉCOLE!"), "école");
    EXPECT_EQ(normalize_word("İ"), "i\u0307");
    EXPECT_EQ(normalize_word("—"), "");
    // A piece of punctuation alone normalises to nothing.
    EXPECT_FALSE(is_not_empty(normalize_word("...")));
    EXPECT_TRUE(is_not_empty(normalize_word("a.")));
}

TEST(Words, NextSearchWordStepsToTheEnd) {
    const std::string text = "  one, -- Two\u00A0don't  ";
    SearchWordCursor cursor(text);
    auto word = next_search_word(cursor);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, "one");
    EXPECT_EQ(word->data(), text.data() + 2);  // a word already in normal form is not copied
    word = next_search_word(cursor);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, "two");
    word = next_search_word(cursor);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, "dont");
    // After the last word, the cursor rests at the end of the text and keeps returning nothing.
    EXPECT_FALSE(next_search_word(cursor));
    EXPECT_EQ(cursor.pos, text.size());
    EXPECT_FALSE(next_search_word(cursor));
    // start rebinds the same cursor to new text.
    cursor.start("Again");
    word = next_search_word(cursor);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, "again");
}

TEST(Words, PhraseMatchesWithinAndAcrossSegments) {
    const std::vector<Segment> talk = {
        seg(0, 50, "So, don't, stop"),           // 0
        seg(60, 100, "well-known facts. Stop"),  // 1
        seg(220, 300, "right there"),            // 2: gap of 120 from 1
        seg(421, 500, "there again"),            // 3: gap of 121 from 2
    };
    // The phrase is normalised like the text, so case, apostrophes and punctuation in the phrase
    // do not matter; each match is a pair of first and last segment indexes.
    const struct {
        std::string phrase;
        Matches matches;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"— …", {}},
        {"DON'T stop", {{0, 0}}},
        {"well known", {}},
        {"wellknown", {{1, 1}}},
        {"stop", {{0, 0}, {1, 1}}},
        {"stop well-known", {{0, 1}}},
        {"stop right", {{1, 2}}},  // gap of exactly 120 joins
        {"there there", {}},       // gap of 121 does not
        {"again", {{3, 3}}},
        {"again and", {}},  // the phrase does not fit at the end
        {"absent", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_phrase_matches(talk, c.phrase), c.matches) << c.phrase;
    // An empty segment list gives no matches.
    EXPECT_EQ(find_phrase_matches({}, "stop"), Matches{});
}

TEST(Words, NeighbouringSegmentsMustJoin) {
    // max lets two cases test gap arithmetic at the top of the 64-bit range.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        std::vector<Segment> segments;
        Matches matches;
    } cases[] = {
        {"overlapping units join", {seg(0, 100, "a"), seg(50, 150, "b")}, {{0, 1}}},
        {"other source", {seg(0, 10, "a", "cam1"), seg(10, 20, "b", "cam2")}, {}},
        {"same source", {seg(0, 10, "a", "cam1"), seg(10, 20, "b", "cam1")}, {{0, 1}}},
        {"starts before its predecessor", {seg(100, 200, "a"), seg(99, 300, "b")}, {}},
        {"same start", {seg(100, 200, "a"), seg(100, 300, "b")}, {{0, 1}}},
        {"empty middle unit, both pairs join",
         {seg(0, 10, "a"), seg(20, 30, ""), seg(40, 50, "b")},
         {{0, 2}}},
        {"empty middle unit from another source",
         {seg(0, 10, "a"), seg(20, 30, "", "x"), seg(40, 50, "b")},
         {}},
        {"empty middle unit far away",
         {seg(0, 10, "a"), seg(500, 510, "..."), seg(520, 530, "b")},
         {}},
        // A gap beyond the 64-bit range is a long gap, not a wrapped negative one.
        {"huge gap", {seg(-10, -10, "a"), seg(max, max, "b")}, {}},
        {"gap near the top", {seg(0, max - 5, "a"), seg(max, max, "b")}, {{0, 1}}},
    };
    // Every case searches a b, so a match exists only if the a and b segments join; a middle
    // segment with no words must also join on both sides.
    for (const auto& c : cases)
        EXPECT_EQ(find_phrase_matches(c.segments, "a b"), c.matches) << c.name;
}

TEST(Words, OverlappingOccurrencesEachCount) {
    // Occurrences may overlap: three na in one segment give two matches, each reported even though
    // both lie in segment 0.
    EXPECT_EQ(find_phrase_matches({seg(0, 10, "na na na")}, "na na"), (Matches{{0, 0}, {0, 0}}));
    EXPECT_EQ(
        find_phrase_matches({seg(0, 10, "na"), seg(10, 20, "na"), seg(20, 30, "na")}, "Na, na!"),
        (Matches{{0, 1}, {1, 2}}));
    // The attempt at the first word fails at the fifth phrase word, and the search must resume
    // inside that attempt to find the match starting at the third word.
    EXPECT_EQ(find_phrase_matches({seg(0, 10, "a b a b a b c")}, "a b a b c"), (Matches{{0, 0}}));
}

// The one-pass search must agree with testing every position on its own.
TEST(Words, SearchAgreesWithTestingEachPosition) {
    // A fixed seed makes every round repeatable, and a failure names its round.
    std::mt19937 rng(20240611);
    const std::vector<std::string> vocabulary = {"a", "b", "c", "d", "e", "f",
                                                 "g", "h", "i", "j", "k", "l"};
    for (int round = 0; round < 400; ++round) {
        // Odd rounds draw from only 2 to 4 words, making repeats and partial matches common; even
        // rounds use 2 to 12.
        const std::size_t used = 2 + rng() % (round % 2 ? 3 : vocabulary.size() - 1);
        std::vector<Segment> segments(rng() % 12);
        std::int64_t t = 0;
        for (Segment& s : segments) {
            // Starts move by -30 to 169 per segment, so some segments start before their
            // predecessor and gaps fall on both sides of 120.
            t += static_cast<std::int64_t>(rng() % 200) - 30;
            s.start = t;
            s.end = t + static_cast<std::int64_t>(rng() % 60);
            // About one segment in six has another source, which blocks joining; texts hold 0 to 3
            // words, so empty segments occur.
            s.source = rng() % 6 == 0 ? "other" : "";
            for (std::size_t w = rng() % 4; w > 0; --w) s.text += vocabulary[rng() % used] + " ";
        }
        std::string phrase;
        // Each phrase word is followed by punctuation that normalisation must strip; phrases have
        // 1 to 3 words, or up to 11 in every third round.
        for (std::size_t w = 1 + rng() % (round % 3 ? 3 : 11); w > 0; --w)
            phrase += vocabulary[rng() % used] + "-,. ";
        // The reference flattens all segments' words with their segment indexes, then tries a
        // match starting at each flat position on its own.
        const PhraseWords words(phrase);
        const std::vector<IndexedWord> flat = flatten_words(segments, words);
        Matches expected;
        for (std::size_t p = 0; p < flat.size(); ++p)
            if (auto m = match_phrase_at(words, flat, segments, p)) expected.push_back(*m);
        ASSERT_EQ(find_phrase_matches(segments, phrase), expected) << "round " << round;
    }
}

TEST(Words, PhraseWordsNumberEqualWordsAlike) {
    const PhraseWords few("the cat and THE dog");
    // A word's id is the position of its first occurrence: THE normalises to the and reuses 0,
    // while dog at position 4 keeps 4.
    EXPECT_EQ(few.ids(), (std::vector<std::uint32_t>{0, 1, 2, 0, 4}));
    EXPECT_EQ(few.id_of("dog"), 4u);
    // Words absent from the phrase, the empty word included, map to the other_word sentinel.
    EXPECT_EQ(few.id_of("cow"), PhraseWords::other_word);
    EXPECT_EQ(few.id_of(""), PhraseWords::other_word);
    const PhraseWords many("1 2 3 4 5 6 7 8 9 10 3 11 1");
    // Position 10 holds the second 3, so its id is 2, the first 3's position; position 12 repeats
    // 1 and gets 0, while 11 first appears at position 11.
    EXPECT_EQ(many.id_at(10), 2u);
    EXPECT_EQ(many.id_at(12), 0u);
    EXPECT_EQ(many.id_of("11"), 11u);
    EXPECT_EQ(many.id_of("12"), PhraseWords::other_word);
}

}  // namespace
}  // namespace moxtel::engine
