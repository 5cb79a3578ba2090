/*
 * Checks reading records from JSON. A session written by session_to_json must read back equal, and
 * absent members must take defaults. Failures must carry a description and a line and column.
 * Corpus files must pass or fail according to their name prefix, and every truncated document must
 * fail. Deep nesting, a very large string and all escape forms must also be handled.
 */
#include "engine/records/record_read.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/records/record_write.hpp"

namespace moxtel::engine {
namespace {

namespace fs = std::filesystem;

// Binary mode passes the file's bytes to the reader without newline translation.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The records are filled positionally. Segment texts hold a quote, a newline, a tab, byte 0x01 and
// non-ASCII characters, so the round trip exercises escaping. The clip starts at -5, and one
// recipe value is at the top of the unsigned 32-bit range.
Session sample_session() {
    Session s;
    s.snapshot = {"Doc",     "Main", "tl-1",           86400, 90000, 29.97, true, {},
                  {"H.264"}, "fp",   {{"a1", "Title"}}};
    for (int i = 0; i < 3; ++i)
        s.snapshot.segments.push_back({"S_" + std::to_string(i), i * 10, i * 10 + 9,
                                       "text \"" + std::to_string(i) + "\"\n\t\x01 é •", "Ana",
                                       "cam", i == 1});
    s.clips.push_back({"S_c", "Intro", "hook", -5, 10, true, "ok", "tr", "Good Take", "R1"});
    s.recipe = {"/out", "H.264", "a1", "", 0.5, 12, 24, "p", "s", 4294967295u, 1080, true, 7};
    return s;
}

TEST(RecordRead, WrittenSessionReadsBackEqual) {
    const Session original = sample_session();
    const auto read = read_session(session_to_json(original));
    // gtest evaluates the streamed message only when the assertion fails, so error() is only
    // called when read holds an error.
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, original);
}

TEST(RecordRead, DefaultsWhereMembersAreAbsent) {
    // The snapshot is an array with only its first seven entries, and there is no recipe member.
    // The missing parts take their defaults, and the default hook_seconds is 3.0.
    const auto session = read_session(R"({"snapshot":["p","t","i",0,1,25,false],"clips":[]})");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->recipe, Recipe{});
    EXPECT_EQ(session->recipe.hook_seconds, 3.0);

    // A segment given with four of its seven positional fields gets empty strings and false for
    // the rest.
    const auto segment = read_document<Segment>(R"(["S_1",0,10,"t"])");
    ASSERT_TRUE(segment.has_value());
    EXPECT_EQ(*segment, (Segment{"S_1", 0, 10, "t", "", "", false}));
}

TEST(RecordRead, FailureHasNoPositionOnlyWhenLineIsZero) {
    // text() adds the position only when line is nonzero, and it still prints column 0.
    EXPECT_EQ((json::ReadFailure{"x", 0, 0}.text()), "x");
    EXPECT_EQ((json::ReadFailure{"x", 2, 0}.text()), "x at line 2 column 0");
    const auto failure = read_document<Asset>(R"({"id":"a"})").error();
    EXPECT_EQ(failure, (json::ReadFailure{"missing field `name`", 1, 10}));
}

TEST(RecordRead, CorpusFilesReadOrFailByTheirNames) {
    int seen = 0;
    // Files named with neither prefix are read but not judged. They still count toward the total.
    for (const auto& entry : fs::directory_iterator(fs::path(MOXTEL_TEST_DATA) / "corpus")) {
        const std::string name = entry.path().filename().string();
        const auto result = read_session(read_file(entry.path()));
        if (name.starts_with("y_")) {
            EXPECT_TRUE(result.has_value()) << name << ": " << result.error().text();
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(result.has_value()) << name;
        }
        ++seen;
    }
    // Requiring more than ten entries catches a corpus directory that is empty or nearly so.
    EXPECT_GT(seen, 10);
}

TEST(RecordRead, EveryPrefixOfADocumentFailsCleanly) {
    const std::string text = session_to_json(sample_session());
    for (std::size_t n = 0; n < text.size(); ++n) {
        const auto result = read_session(std::string_view(text).substr(0, n));
        ASSERT_FALSE(result.has_value()) << n;
        EXPECT_GE(result.error().line, 1u);
    }
}

// 100000 nested arrays sit in a member that Asset does not read, and they must be skipped without
// recursion. The second input leaves alternating objects and arrays open. Since the innermost open
// value is an array, the reader reports running out of input in a list.
TEST(RecordRead, DeepNestingInASkippedMemberNeedsNoRecursion) {
    const std::size_t depth = 100000;
    std::string text =
        R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"id":"a","name":"b"})";
    EXPECT_TRUE(read_document<Asset>(text).has_value());

    std::string mixed = R"({"x":)";
    for (std::size_t i = 0; i < depth; ++i) mixed += R"({"k":[)";
    EXPECT_EQ(read_document<Asset>(mixed).error().description, "EOF while parsing a list");
}

TEST(RecordRead, LargeStringIsTakenWhole) {
    // 100 MiB of characters in one string value must reach the record at full length.
    const std::string big(100u << 20, 'x');
    const auto asset = read_document<Asset>(R"({"id":")" + big + R"(","name":"n"})");
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->id.size(), big.size());
}

TEST(RecordRead, EscapesAreResolved) {
    const auto asset =
        read_document<Asset>(R"({"id":"a\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00","name":""})");
    ASSERT_TRUE(asset.has_value());
    // The NUL byte is added through std::string(1, '\0'), because a string literal would end at
    // it.
    EXPECT_EQ(asset->id, std::string("a\"\\/\b\f\n\r\t") + std::string(1, '\0') + "é😀");
}

}  // namespace
}  // namespace moxtel::engine
