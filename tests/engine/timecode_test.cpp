/*
 * Tests three time readers. parse_timecode turns an hours:minutes:seconds:frames timecode into a
 * frame number at a given rate, and parse_timecode_part reads one field as a signed 64-bit
 * decimal. Both return error text that repeats the input. parse_cue_time reads SRT and WebVTT
 * times as seconds and returns an empty optional when it cannot.
 */
#include "engine/imports/timecode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace moxtel::engine {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A frame is ((hours * 60 + minutes) * 60 + seconds) * rate + frames, with the rate rounded to a
// whole number: 01:00:00:00 at 25 is 90000, and since 23.976 and 23.5 both count as 24,
// 00:00:01:23 is 47. A ";" switches to drop-frame, which subtracts 2 frames (4 at 59.94) for each
// total minute not divisible by ten. So 00:10:00;00 is 18000 - 2 * (10 - 1) = 17982.
TEST(Timecode, ReadsFrameNumbers) {
    // 2562047788015215 hours at rate 1 are 9223372036854774000 frames. Adding 30 minutes (1800)
    // and 7 seconds reaches exactly the int64 maximum, while 8 seconds, in the failure list,
    // overflows.
    const struct {
        const char* text;
        double fps;
        std::int64_t frame;
    } cases[] = {
        {"01:00:00:00", 25, 90000},
        {"[00:00:10:12]", 24, 252},
        {"00:01:00;02", 29.97, 1800},
        {"00:10:00;00", 29.97, 17982},
        {"01:00:00;00", 29.97, 107892},
        {"00:01:00;04", 59.94, 3600},
        {"01.00.00.00", 25, 90000},
        {"01;00;00;00", 29.97, 107892},
        {"00:59:59:24", 25, 89999},
        {"00:-01:00:00", 25, -1500},
        {"-01:00:00:00", 25, -90000},
        {"+01:+00:00:01", 25, 90001},
        {"00:00:01:23", 23.976, 47},
        {"00:00:01:23", 23.5, 47},
        // A ";" at exactly 30 counts drop-frame too; skipped frame numbers are not refused.
        {"00:01:00;00", 30, 1798},
        {"00:01:00;01", 29.97, 1799},
        // Drop-frame with negative total minutes: the division truncates toward zero.
        {"-00:-11:00;00", 29.97, -11 * 1800 + 2 * (11 - 1)},
        // White space of any kind around, and brackets in any number and mix.
        {"\t 00:00:01:00 \n", 25, 25},
        {"\xC2\xA0\xE3\x80\x80[[]00:00:01:00]][\xE2\x80\xA8", 25, 25},
        {"100000:00:00:00", 25, 9000000000},
        // The largest frame numbers still fit.
        {"2562047788015215:30:07:00", 1, 9223372036854775807},
        {"-2562047788015215:-30:-08:00", 1, std::numeric_limits<std::int64_t>::min()},
        {"00:00:00:00", 1e300, 0},
    };
    for (const auto& c : cases) {
        const auto frame = parse_timecode(c.text, c.fps);
        ASSERT_TRUE(frame.has_value()) << c.text << ": " << frame.error();
        EXPECT_EQ(*frame, c.frame) << c.text << " at " << c.fps;
    }
}

// A timecode must have exactly four fields of signed ASCII decimal integers. Brackets and white
// space are only stripped from the outside, so a space inside a bracket or after a separator
// fails.
TEST(Timecode, FailuresRepeatTheTextAsPassedIn) {
    // Checks run in order: shape first, then ranges, then the drop-frame rate. Minutes and seconds
    // must be below 60, and frames below the rounded rate, which itself must be at least 1. So
    // 00:00:00;30 at 25 fails on range, not on rate. A huge rate passes for an all-zero timecode,
    // but any nonzero field times it overflows.
    const struct {
        const char* text;
        double fps;
        const char* message;
    } cases[] = {
        {" [01:00:00] ", 25, "Invalid timecode:  [01:00:00] "},
        {"[ 01:00:00:00 ]", 25, "Invalid timecode: [ 01:00:00:00 ]"},
        {"01:00:00:00:00", 25, "Invalid timecode: 01:00:00:00:00"},
        {"01::00:00", 25, "Invalid timecode: 01::00:00"},
        {"", 25, "Invalid timecode: "},
        {"[]", 25, "Invalid timecode: []"},
        {":::", 25, "Invalid timecode: :::"},
        {"01:00:00:1.5", 25, "Invalid timecode: 01:00:00:1.5"},
        {"01:00:00:0x1", 25, "Invalid timecode: 01:00:00:0x1"},
        {"01:00:00:+-1", 25, "Invalid timecode: 01:00:00:+-1"},
        {"01:00:00:+", 25, "Invalid timecode: 01:00:00:+"},
        {"01: 00:00:00", 25, "Invalid timecode: 01: 00:00:00"},
        {"\xD9\xA1:00:00:00", 25, "Invalid timecode: \xD9\xA1:00:00:00"},
        {"9223372036854775808:00:00:00", 25, "Invalid timecode: 9223372036854775808:00:00:00"},
        // Malformed wins over out of range and over the drop-frame rate.
        {"01:99:00;xx", 25, "Invalid timecode: 01:99:00;xx"},
        {"00:60:00:00", 25, "Out-of-range timecode: 00:60:00:00"},
        {"00:00:60:00", 25, "Out-of-range timecode: 00:00:60:00"},
        {"00:00:00:25", 25, "Out-of-range timecode: 00:00:00:25"},
        {"00:00:00:00", 0, "Out-of-range timecode: 00:00:00:00"},
        {"00:00:00:00", 0.49, "Out-of-range timecode: 00:00:00:00"},
        {"00:00:00:00", nan, "Out-of-range timecode: 00:00:00:00"},
        {"00:00:00:00", -inf, "Out-of-range timecode: 00:00:00:00"},
        {"00:00:00;30", 25, "Out-of-range timecode: 00:00:00;30"},
        {"01;00;00;00", 25, "Drop-frame requires 29.97 or 59.94 fps"},
        {"00:00:00;00", 24, "Drop-frame requires 29.97 or 59.94 fps"},
        // Frame numbers beyond 64 bits.
        {"2562047788015215:30:08:00", 1, "Out-of-range timecode: 2562047788015215:30:08:00"},
        {"9223372036854775807:59:59:00", 60, "Out-of-range timecode: 9223372036854775807:59:59:00"},
        {"-9223372036854775808:00:00:00", 1e300,
         "Out-of-range timecode: -9223372036854775808:00:00:00"},
    };
    for (const auto& c : cases) {
        const auto frame = parse_timecode(c.text, c.fps);
        ASSERT_FALSE(frame.has_value()) << c.text << " gave " << *frame;
        EXPECT_EQ(frame.error(), c.message);
    }
}

// Only one optional sign followed by ASCII digits is accepted, including both int64 limits, with
// no surrounding space. On failure the message names the second argument, not the part being read.
TEST(Timecode, PartIsASignedDecimalInteger) {
    EXPECT_EQ(parse_timecode_part("-9223372036854775808", "w"),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_timecode_part("+9223372036854775807", "w"),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_timecode_part("007", "w"), 7);
    for (const char* bad : {"", "+", "-", "--1", " 1", "1 ", "1e3", "9223372036854775808",
                            "-9223372036854775809", "\xEF\xBC\x91"})
        EXPECT_EQ(parse_timecode_part(bad, "[01:xx]"),
                  tl::unexpected(std::string("Invalid timecode: [01:xx]")))
            << bad;
}

// Four fields are hours, minutes, seconds and milliseconds, and three are minutes, seconds and
// milliseconds; ',' or '.' may act as separators. The last field counts whole milliseconds, so
// ",5" adds 0.005 s and 00:01:02 is 1.002 s. Each field is a decimal number that may carry a sign
// and an exponent: +1:-2:3e1 is 60 - 2 + 0.030 = 58.03.
TEST(CueTime, ReadsSrtAndVttTimes) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"00:01:02,500", 62.5},
        {"00:01:02.500", 62.5},
        {"01:02.500", 62.5},
        {"00:00:01,5", 1.005},
        {"00:01:02", 1.002},
        {"01:00:00,000", 3600.0},
        {" \t00:00:03,000\xC2\xA0", 3.0},
        {"+1:-2:3e1", 58.03},
        {"1E1:0:0", 600.0},
        {"0:0:0:1", 0.001},
        {"1e400:0:0", inf},
    };
    for (const auto& c : cases) {
        const auto seconds = parse_cue_time(c.text);
        ASSERT_TRUE(seconds.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.text;
    }
    // The order of evaluation is part of the result.
    EXPECT_EQ(parse_cue_time("1:2:3:4"), (2.0 * 60 + 1.0 * 3600 + 3.0) + 4.0 / 1000);
    // Infinite hours plus negative infinite minutes sum to not a number, which is still returned
    // as a value.
    const auto opposite = parse_cue_time("1e400:-1e400:0:0");
    ASSERT_TRUE(opposite.has_value());
    EXPECT_TRUE(std::isnan(*opposite));
}

// Each of these gives no value: two or five fields, inner space, an empty field, inf, nan and hex
// spellings, exponents without digits, a doubled sign, and non-ASCII bytes.
TEST(CueTime, GivesNothingForOtherShapes) {
    for (const char* text :
         {"1:2", "", "   ", "00:01:0x,500", "1:2:3:4:5", "00:01: 02,500", "00:01:02,", "inf:0:0",
          "nan:0:0", "0x1:0:0", "1e:0:0", "e1:0:0", "1e+:0:0", "++1:0:0", "\xFF:0:0"})
        EXPECT_EQ(parse_cue_time(text), std::nullopt) << text;
}

}  // namespace
}  // namespace moxtel::engine
