#include "engine/text_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stable_id.hpp"

namespace moxtel::engine {
namespace {

Snapshot timeline(double fps = 25.0) {
    Snapshot snapshot;
    snapshot.timeline_id = "tl-9";
    snapshot.fps = fps;
    return snapshot;
}

std::vector<Clip> blocks_ok(std::string_view text, double fps = 25.0) {
    auto clips = parse_timed_blocks(text, timeline(fps));
    EXPECT_TRUE(clips.has_value()) << clips.error();
    return clips ? *clips : std::vector<Clip>{};
}

TEST(TextImport, TimedBlockBecomesAClip) {
    const auto clips = blocks_ok(
        "BLOCK_01\nREEL: A007\nSEN: S3\nSTART: 00:00:10:00\nEND: 00:00:12:12\n"
        "PHRASE: the hook\nTRANSLATION: la frase\nSTATUS: Good Take\nNOTE: kept, unused\n");
    ASSERT_EQ(clips.size(), 1u);
    Clip expected;
    expected.title = "A007 \xE2\x80\xA2 S3";
    expected.id = make_stable_id("tl-9", 250, 312, expected.title);
    expected.hook = "the hook";
    expected.start = 250;
    expected.end = 312;
    expected.status = "Legacy timed marker \xE2\x80\xA2 timeline-relative \xE2\x80\xA2 review required";
    expected.translation = "la frase";
    expected.take_status = "Good Take";
    expected.reel = "A007";
    EXPECT_EQ(clips[0], expected);
}

TEST(TextImport, TimedBlockKeysAndBlocks) {
    // Keys in any case with spaces around; values keep their letters; a later key replaces.
    auto clips = blocks_ok(
        "block_a: ignored colon\r\n  Start : 00:00:01:00\r\nstart: 00:00:02:00\r\n"
        "\xC3\x89nd: x\r\nEnd:00:00:03:00\r\nPhrase :  Mixed Case: kept  \r\n");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].start, 50);
    EXPECT_EQ(clips[0].hook, "Mixed Case: kept");
    EXPECT_EQ(clips[0].title, "Reel \xE2\x80\xA2 Sentence");
    EXPECT_EQ(clips[0].reel, "");

    // Lines before the first BLOCK_ form a block of their own; a block without "end" and a
    // block with no keys at all are passed over.
    clips = blocks_ok(
        "start: 00:00:00:01\nend: 00:00:00:02\nreel:\n"
        "BLOCK_1\nstart: 00:00:01:00\n\nBLOCK_2\nBLOCK_3\nsen: s\nstart: 1:0:0:0\nend: 1:0:0:1\n");
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].title, " \xE2\x80\xA2 Sentence");
    EXPECT_EQ(clips[0].start, 1);
    EXPECT_EQ(clips[1].title, "Reel \xE2\x80\xA2 s");
    EXPECT_EQ(clips[1].end, 90001);

    // Drop-frame timecodes at 29.97.
    clips = blocks_ok("BLOCK_1\nstart: [00:01:00;02]\nend: 00:10:00;00", 29.97);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].start, 1800);
    EXPECT_EQ(clips[0].end, 17982);
}

TEST(TextImport, TimedBlockFailures) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "No complete timed BLOCK selections found"},
        {"BLOCK_1\nstart: 00:00:01:00\nBLOCK_2\nend: 00:00:01:00", "No complete timed BLOCK selections found"},
        {"BLOCK_1\nstart 00:00:01:00\nend 00:00:02:00", "No complete timed BLOCK selections found"},
        {"BLOCK_1\nstart: 00:00:01:00\nend: 00:00:02:00\n"
         "BLOCK_2\nstart: 00:00:03:00\nend: 00:00:03:00\nBLOCK_3\nstart: bad\nend: bad",
         "Marker end must follow its start"},
        {"BLOCK_1\nstart: 00:00:05:00\nend: 00:00:04:00", "Marker end must follow its start"},
        {"BLOCK_1\nstart: 00:00:01\nend: 00:00:02:00", "Invalid timecode: 00:00:01"},
        {"BLOCK_1\nstart: 00:00:01:00\nend: 00:00:02:25", "Out-of-range timecode: 00:00:02:25"},
        {"BLOCK_1\nstart: 00:00:01;00\nend: 00:00:02:00", "Drop-frame requires 29.97 or 59.94 fps"},
        // A lone carriage return does not end a line.
        {"start: 00:00:01:00\rx\nend: 00:00:02:00", "Invalid timecode: 00:00:01:00\rx"},
    };
    for (const auto& c : cases) {
        const auto clips = parse_timed_blocks(c.text, timeline());
        ASSERT_FALSE(clips.has_value()) << c.text;
        EXPECT_EQ(clips.error(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace moxtel::engine
