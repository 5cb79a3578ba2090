/*
 * Tests parse_subtitle_cues, which reads SRT or WebVTT text into Segments marked as estimated.
 * Text is cut into blocks at empty lines. A block whose timing line has "-->" between two readable
 * times becomes a unit: its times are turned into frames at the given fps, its text lines are
 * joined with spaces, and its id is make_stable_id of source, frames and text. Units come back
 * ordered by start frame, other blocks are passed over, and failures are returned as error text.
 */
#include "engine/imports/subtitles.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/records/stable_id.hpp"

namespace moxtel::engine {
namespace {

// At 25 fps these cues give 1.0 s = 25, 2.5 s = 62.5 rounded to 63, 3.0 s = 75 and 4.0 s = 100.
constexpr std::string_view srt =
    "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n\n2\n00:00:03,000 --> 00:00:04,000\nAgain\n";

// Builds the expected unit: speaker stays empty, estimated is set, and the id is hashed from the
// same source, frames and text the parser is expected to use.
Segment unit(std::int64_t start, std::int64_t end, std::string text,
             std::string_view source = "/subs/a.srt") {
    Segment s;
    s.id = make_stable_id(source, start, end, text);
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.source = std::string(source);
    s.estimated = true;
    return s;
}

// On a parse error this records a test failure but still returns an empty list, so the caller's
// comparison still runs.
std::vector<Segment> parse_ok(std::string_view text, double fps = 25.0) {
    auto units = parse_subtitle_cues(text, fps, "/subs/a.srt");
    EXPECT_TRUE(units.has_value()) << units.error();
    return units ? *units : std::vector<Segment>{};
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // Resuming the search after the inserted text stops a replacement that contains the searched
    // text from being found again. Without that, turning each line feed into a carriage return
    // plus line feed would never finish.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(Subtitles, TurnsCuesIntoEstimatedUnits) {
    // The two text lines Hello and world are joined with one space.
    const std::vector<Segment> expected = {unit(25, 63, "Hello world"), unit(75, 100, "Again")};
    EXPECT_EQ(parse_ok(srt), expected);
    // Line ends of every kind and byte order marks in front read alike.
    EXPECT_EQ(parse_ok(replace_all(std::string(srt), "\n", "\r\n")), expected);
    EXPECT_EQ(parse_ok(replace_all(std::string(srt), "\n", "\r")), expected);
    // Several marks in a row at the front are all removed.
    EXPECT_EQ(parse_ok("\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(srt)), expected);
}

TEST(Subtitles, ReadsVttPassingOverHeaderNotesAndSettings) {
    // Blocks with no arrow, such as the header, NOTE and STYLE, are skipped. An identifier line
    // before the timing line is dropped, and settings after the end time and text after a second
    // arrow are ignored. Tags stay in the text, the short minutes:seconds.millis form is read, and
    // a cue with no text lines gets empty text.
    const std::string vtt =
        "WEBVTT - a header\n\nNOTE written by hand\nover two lines\n\nSTYLE\n::cue { color: red "
        "}\n\n"
        "intro\n00:01.000 --> 00:02.000 align:start position:10%\n<v Ana>Hi</v>\n\n"
        "00:00:02.000 --> 00:00:03.000-->ignored\n\n";
    EXPECT_EQ(parse_ok(vtt),
              (std::vector<Segment>{unit(25, 50, "<v Ana>Hi</v>"), unit(50, 75, "")}));
}

// Frames are seconds times fps, rounded half away from zero and held within the 64-bit range. At
// 25 fps, 0.02 s gives 0.5, rounded to 1, and 1.5 s gives 37.5, rounded to 38. At 29.97 fps, 1.5 s
// gives 44.955, rounded to 45. A start or fps that is not a number ends up as frame 0.
TEST(Subtitles, RoundsFramesHalfAwayFromZeroAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* times;
        double fps;
        std::int64_t start;
        std::int64_t end;
    } cases[] = {
        {"00:00:00,020 --> 00:00:01,500", 25, 1, 38},
        {"00:00:00,000 --> 00:00:01,500", 29.97, 0, 45},
        // Different seconds can meet in one frame.
        {"00:00:01,000 --> 00:00:01,010", 25, 25, 25},
        {"-1e300:0:0 --> 1e300:0:0", 25, min, max},
        // Opposite infinities make a start that is not a number: it passes the order test.
        {"1e400:-1e400:0:0 --> 0:0:0", 25, 0, 0},
        {"0:0:0 --> 0:0:1", std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const auto& c : cases) {
        // Each case is a bare timing line followed by one text line, with no cue number.
        const auto units = parse_subtitle_cues(std::string(c.times) + "\nx", c.fps, "s");
        ASSERT_TRUE(units.has_value()) << c.times << ": " << units.error();
        EXPECT_EQ((*units)[0].start, c.start) << c.times;
        EXPECT_EQ((*units)[0].end, c.end) << c.times;
    }
}

// At 25 fps, 1.000 s and 1.010 s both give frame 25. The two middle cues therefore tie on start
// frame and keep their file order.
TEST(Subtitles, OrdersByStartFrameKeepingFileOrderForEqualStarts) {
    const std::string text =
        "00:00:05,000 --> 00:00:06,000\nlate\n\n"
        "00:00:01,000 --> 00:00:09,000\nfirst of two\n\n"
        "00:00:01,010 --> 00:00:02,000\nsecond of two\n\n"
        "00:00:00,000 --> 00:00:01,000\nearly\n";
    const auto units = parse_ok(text);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].text, "early");
    EXPECT_EQ(units[1].text, "first of two");
    EXPECT_EQ(units[2].text, "second of two");
    EXPECT_EQ(units[3].text, "late");
}

// In the last case only the final cue survives: an empty end, the unreadable x and the two-field
// start 0:1 each void their block. That final cue has no text line, so its text is empty.
TEST(Subtitles, CutsBlocksAtEmptyLinesOnly) {
    // No empty line between two cues: one block, the second cue becomes text.
    EXPECT_EQ(parse_ok("1\n0:1:0 --> 0:2:0\nA\n2\n0:3:0 --> 0:4:0\nB"),
              (std::vector<Segment>{unit(25, 50, "A 2 0:3:0 --> 0:4:0 B")}));
    // A line of spaces is no separator; text lines keep their spaces.
    EXPECT_EQ(parse_ok("0:1:0 --> 0:2:0\nHello\n  world\n \t\nend"),
              (std::vector<Segment>{unit(25, 50, "Hello   world  \t end")}));
    // Three line feeds end one block and start the next with an empty line.
    EXPECT_EQ(parse_ok("0:1:0 --> 0:2:0\nA\n\n\n0:3:0 --> 0:4:0\nB\n\n\n\n"),
              (std::vector<Segment>{unit(25, 50, "A"), unit(75, 100, "B")}));
    // A timing line with nothing after the arrow or an unreadable time is passed over.
    EXPECT_EQ(parse_ok("0:1:0 -->\nA\n\n0:1:0 --> x\nB\n\n0:1 --> 0:2:0\nC\n\n0:3:0 --> 0:4:0"),
              (std::vector<Segment>{unit(75, 100, "")}));
}

// Equal start and end times are refused, yet 1.000 to 1.010 s, which round to the same frame, is
// accepted. So the order check runs on seconds, before rounding. One backward cue rejects the
// whole file, even when valid cues come before it.
TEST(Subtitles, Failures) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "No valid SRT/VTT cues found"},
        {"\xEF\xBB\xBF", "No valid SRT/VTT cues found"},
        {"\n\n\n\n", "No valid SRT/VTT cues found"},
        {"WEBVTT\n\nno arrows here\n", "No valid SRT/VTT cues found"},
        {"1\n00:00:01,000 -->\nx\n\n2\n -->  00:00:01,000\n", "No valid SRT/VTT cues found"},
        {"0:1:0 --> 0:1:0\nx", "Subtitle end precedes start"},
        {std::string(srt) + "\n3\n00:00:09,000 --> 00:00:08,000\nback\n\n4\nnot a cue",
         "Subtitle end precedes start"},
        // A byte order mark that is not in front stays and spoils the start time.
        {"\n\xEF\xBB\xBF"
         "0:1:0 --> 0:2:0\nx",
         "No valid SRT/VTT cues found"},
    };
    for (const auto& c : cases) {
        const auto units = parse_subtitle_cues(c.text, 25.0, "s");
        ASSERT_FALSE(units.has_value()) << c.text;
        EXPECT_EQ(units.error(), c.message) << c.text;
    }
}

TEST(Subtitles, EqualCuesShareAnIdentityAndBadBytesStayText) {
    // Identical cues hash to one id. A byte after the end time is taken as settings, and the bad
    // bytes in the text are kept as they are. The last block's end time is unreadable, so it is
    // passed over, leaving three units.
    const auto units = parse_ok(
        "0:1:0 --> 0:2:0\nsame\n\n0:1:0 --> 0:2:0\nsame\n\n"
        "0:3:0 --> 0:4:0 \xC3\n\xFF\xC3\x28 \xE2\x82\n\n"
        "0:5:0 --> \xF0\x9F\x92\n");
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].id, units[1].id);
    EXPECT_EQ(units[2].text, "\xFF\xC3\x28 \xE2\x82");
}

}  // namespace
}  // namespace moxtel::engine
