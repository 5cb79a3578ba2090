#include "engine/imports/text_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/records/stable_id.hpp"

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
    expected.status =
        "Legacy timed marker \xE2\x80\xA2 timeline-relative \xE2\x80\xA2 review required";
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
        {"BLOCK_1\nstart: 00:00:01:00\nBLOCK_2\nend: 00:00:01:00",
         "No complete timed BLOCK selections found"},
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

// Three takes of "so here we go ... thank you", each closed by the nearest "thank you".
Snapshot takes() {
    Snapshot snapshot = timeline();
    const struct {
        const char* text;
        std::int64_t start, end;
    } units[] = {{"So here we go.", 0, 100},
                 {"It was great. Thank you.", 100, 200},
                 {"So here we go,", 300, 400},
                 {"thank you!", 400, 500},
                 {"so HERE we go \xE2\x80\x94 thank you", 600, 700}};
    for (const auto& u : units) {
        Segment s;
        s.id = make_stable_id("tl-9:cam", u.start, u.end, u.text);
        s.start = u.start;
        s.end = u.end;
        s.text = u.text;
        s.source = "cam";
        snapshot.segments.push_back(s);
    }
    return snapshot;
}

std::vector<std::string> titles(const std::vector<Clip>& clips) {
    std::vector<std::string> out;
    for (const Clip& c : clips) out.push_back(c.title);
    return out;
}

using Titles = std::vector<std::string>;

TEST(TextImport, LegacyPairBecomesOneTakePerOccurrence) {
    const auto clips = parse_legacy_selections(
        "TITLE: Intro\nHOOK: Big reveal\nSTART: so here we go\nEND: thank you\n", takes(), 60.0);
    ASSERT_TRUE(clips.has_value()) << clips.error();
    const std::int64_t ranges[][2] = {{0, 200}, {300, 500}, {600, 700}};
    ASSERT_EQ(clips->size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        Clip expected;
        expected.id = make_stable_id("tl-9", ranges[k][0], ranges[k][1], "so here we go");
        expected.title = "Intro \xE2\x80\xA2 take " + std::to_string(k + 1) + "/3";
        expected.hook = "Big reveal";
        expected.start = ranges[k][0];
        expected.end = ranges[k][1];
        expected.status = "Choose this occurrence after preview";
        EXPECT_EQ((*clips)[k], expected);
    }
}

TEST(TextImport, LegacyLineRules) {
    const std::string pair = "START: so here we go\nEND: thank you\n";
    const std::string take = " \xE2\x80\xA2 take ";
    const struct {
        std::string text;
        double max_seconds;
        Titles titles;
        std::string hook;
    } cases[] = {
        // The title line clears the hook.
        {"HOOK: Big reveal\nTITLE: Intro\n" + pair,
         60,
         {"Intro" + take + "1/3", "Intro" + take + "2/3", "Intro" + take + "3/3"},
         ""},
        // Keywords in any case, "TITLE:" only in capitals, and a hook set while a start is pending.
        {"Title: Intro\nstart: so here we go\nhOOk: late\r\neNd: thank you",
         60,
         {"Title: Intro" + take + "1/3", "Title: Intro" + take + "2/3",
          "Title: Intro" + take + "3/3"},
         "late"},
        // A space before the colon is no keyword; with no start pending the line is the title.
        {"START : x\n" + pair, 4, {"START : x" + take + "1/1"}, ""},
        // The second START: replaces the first; notes and TITLE: lines while pending are ignored.
        {"TITLE:TITLE: A\nSTART: never said\nSTART: so here we go\nTITLE: B\nnotes\n\nEND: thank "
         "you",
         4,
         {"A" + take + "1/1"},
         ""},
        // An empty title gives "Clip"; takes are numbered anew for each pair.
        {"TITLE:\n" + pair + "START: it was great\nEND: thank you",
         60,
         {"Clip" + take + "1/3", "Clip" + take + "2/3", "Clip" + take + "3/3",
          "Clip" + take + "1/1"},
         ""},
        {"\t TITLE: TITLE: x \n" + pair, 4, {"TITLE: x" + take + "1/1"}, ""},
    };
    for (const auto& c : cases) {
        const auto clips = parse_legacy_selections(c.text, takes(), c.max_seconds);
        ASSERT_TRUE(clips.has_value()) << c.text << ": " << clips.error();
        EXPECT_EQ(titles(*clips), c.titles) << c.text;
        for (const Clip& clip : *clips) EXPECT_EQ(clip.hook, c.hook) << c.text;
    }
}

TEST(TextImport, LegacyFailures) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "No START:/END: pairs found"},
        {"\n  \r\n\t\n", "No START:/END: pairs found"},
        {"TITLE: Intro\nSTART: so here we go\n", "No START:/END: pairs found"},
        {"TITLE: Intro\nEND: thank you",
         "No complete occurrence found for Intro. Select boundaries manually."},
        {"END: thank you", "No complete occurrence found for . Select boundaries manually."},
        // START: with nothing after it leaves no start pending: the next line is the title.
        {"TITLE: A\nSTART:\nso here we go\nEND: thank you",
         "No complete occurrence found for so here we go. Select boundaries manually."},
        // The first END: clears the start phrase, so a second END: fails.
        {"TITLE: A\nSTART: so here we go\nEND: thank you\nEND: thank you",
         "No complete occurrence found for A. Select boundaries manually."},
        {"TITLE: A\nSTART: so here we go\nEND: not in the transcript",
         "No complete occurrence found for A. Select boundaries manually."},
    };
    for (const auto& c : cases) {
        const auto clips = parse_legacy_selections(c.text, takes(), 60.0);
        ASSERT_FALSE(clips.has_value()) << c.text;
        EXPECT_EQ(clips.error(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace moxtel::engine
