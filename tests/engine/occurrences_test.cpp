/*
 * Checks occurrence search and the overlap count. find_occurrences pairs matches of a start phrase
 * with matches of an end phrase in a snapshot's segments. It limits each pair's length by a
 * maximum in seconds, which is turned into frames through the snapshot's fps. Each resulting clip
 * gets a stable id, a numbered title and a status. count_overlapping_pairs counts pairs of clips
 * whose ranges overlap. Tables fix the edge cases. Two randomized tests compare each function with
 * a brute-force reference: find_phrase_matches with make_occurrence_candidate for each start, and
 * a test of every pair of clips.
 */
#include "engine/search/occurrences.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/records/stable_id.hpp"
#include "transcript_fixture.hpp"

namespace moxtel::engine {
namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

using test_support::seg;

// The timeline id "tl-7" feeds make_stable_id, so expected ids in these tests must be built from
// it.
Snapshot timeline(std::vector<Segment> segments, double fps = 25.0) {
    Snapshot snapshot;
    snapshot.timeline_id = "tl-7";
    snapshot.fps = fps;
    snapshot.segments = std::move(segments);
    return snapshot;
}

// Range reduces a clip to its bounds, so table cases compare only start and end.
struct Range {
    std::int64_t start;
    std::int64_t end;
    bool operator==(const Range&) const = default;
};

// Keeps the clip order, so a comparison also checks that clips come out in order.
std::vector<Range> ranges(const std::vector<Clip>& clips) {
    std::vector<Range> out;
    for (const Clip& c : clips) out.push_back({c.start, c.end});
    return out;
}

// The start phrase matches at 200 and at 500, regardless of case, punctuation and surrounding
// spaces. The match at 200 yields nothing, because no end match comes before the next start at
// 500. The match at 500 closes at 790, a length of 290 frames, within 60 s × 25 fps = 1500. It is
// titled "Occurrence 2" because titles count every start match. Its id is built from the start
// phrase as given, spaces included.
TEST(Occurrences, NextStartBoundsTheCloserAndTitlesCountEveryStart) {
    const Snapshot snapshot = timeline({
        seg(0, 90, "intro"),
        seg(100, 190, "filler"),
        seg(200, 290, "Let us begin."),
        seg(300, 390, "middle"),
        seg(400, 490, "oops"),
        seg(500, 590, "let us, begin"),
        seg(600, 690, "middle"),
        seg(700, 790, "and we are done"),
    });
    const std::vector<Clip> clips =
        find_occurrences(snapshot, "  Let us begin ", "we are done", 60);
    ASSERT_EQ(clips.size(), 1u);
    Clip expected;
    expected.id = make_stable_id("tl-7", 500, 790, "  Let us begin ");
    expected.title = "Occurrence 2";
    expected.start = 500;
    expected.end = 790;
    expected.approved = false;
    expected.status = "Choose this occurrence after preview";
    EXPECT_EQ(clips[0], expected);
}

TEST(Occurrences, WhichEndMatchClosesAStart) {
    const struct {
        const char* name;
        std::vector<Segment> segments;
        const char* start_phrase;
        const char* end_phrase;
        double max_seconds;
        double fps;
        std::vector<Range> clips;
    } cases[] = {
        {"start not found", {seg(0, 10, "a"), seg(10, 20, "b")}, "x", "b", 60, 25, {}},
        {"end not found", {seg(0, 10, "a"), seg(10, 20, "b")}, "a", "x", 60, 25, {}},
        {"phrase without words", {seg(0, 10, "a"), seg(10, 20, "b")}, "a", "—", 60, 25, {}},
        {"two starts in one unit",
         {seg(0, 10, "go go"), seg(10, 20, "stop")},
         "go",
         "stop",
         60,
         25,
         {{0, 20}}},
        {"the last start has no bound",
         {seg(0, 10, "go"), seg(10, 20, "go"), seg(5000, 5010, "stop")},
         "go",
         "stop",
         600,
         25,
         {{10, 5010}}},
        {"same phrase closes itself",
         {seg(40, 60, "take it"), seg(70, 80, "take it")},
         "take it",
         "take it",
         60,
         25,
         {{40, 60}, {70, 80}}},
        {"end may begin earlier in the start's last unit",
         {seg(0, 10, "stop and go")},
         "go",
         "stop",
         60,
         25,
         {{0, 10}}},
        {"length equal to the limit",
         {seg(0, 10, "go"), seg(20, 50, "stop")},
         "go",
         "stop",
         2,
         25,
         {{0, 50}}},
        {"one frame over the limit",
         {seg(0, 10, "go"), seg(20, 51, "stop")},
         "go",
         "stop",
         2,
         25,
         {}},
        {"180 s at 23.976 is 4316 frames",
         {seg(0, 10, "go"), seg(20, 4316, "stop")},
         "go",
         "stop",
         180,
         23.976,
         {{0, 4316}}},
        {"and not 4317", {seg(0, 10, "go"), seg(20, 4317, "stop")}, "go", "stop", 180, 23.976, {}},
        {"half a second at 25 is 13 frames",
         {seg(0, 5, "go"), seg(5, 13, "stop")},
         "go",
         "stop",
         0.5,
         25,
         {{0, 13}}},
        {"and not 14", {seg(0, 5, "go"), seg(5, 14, "stop")}, "go", "stop", 0.5, 25, {}},
        {"no frame rate", {seg(0, 10, "go"), seg(10, 20, "stop")}, "go", "stop", 60, 0, {}},
        {"negative maximum", {seg(0, 10, "go"), seg(10, 20, "stop")}, "go", "stop", -1, 25, {}},
        {"maximum not a number",
         {seg(0, 10, "go"), seg(10, 20, "stop")},
         "go",
         "stop",
         std::nan(""),
         25,
         {}},
        {"other source skipped, same source later",
         {seg(0, 10, "go", "A"), seg(10, 20, "stop", "B"), seg(20, 30, "stop", "A")},
         "go",
         "stop",
         60,
         25,
         {{0, 30}}},
        {"end at or before the start skipped",
         {seg(100, 200, "go"), seg(0, 100, "stop"), seg(300, 400, "stop")},
         "go",
         "stop",
         60,
         25,
         {{100, 400}}},
        {"a skipped end does not stop the search",
         {seg(0, 10, "go"), seg(10, 9000, "stop"), seg(20, 30, "stop")},
         "go",
         "stop",
         60,
         25,
         {{0, 30}}},
        // The length is taken exactly, never wrapped round.
        {"length beyond the 64-bit range",
         {seg(i64_min + 1, 0, "go"), seg(0, i64_max, "stop")},
         "go",
         "stop",
         1e300,
         25,
         {}},
        {"length of the largest value",
         {seg(-1, 0, "go"), seg(0, i64_max - 1, "stop")},
         "go",
         "stop",
         1e300,
         25,
         {{-1, i64_max - 1}}},
    };
    // Each case builds its own snapshot with the case's fps, so the limit in seconds becomes a
    // different frame count per case.
    for (const auto& c : cases) {
        const Snapshot snapshot = timeline(c.segments, c.fps);
        EXPECT_EQ(ranges(find_occurrences(snapshot, c.start_phrase, c.end_phrase, c.max_seconds)),
                  c.clips)
            << c.name;
    }
}

// Starts are at 0, 10 and 20. The start at 0 is bounded by the start at 10, and the start at 20
// has no end after it. Only the second start yields a clip, so that clip keeps the number 2 and no
// clip is titled 1.
TEST(Occurrences, TitlesMaySkipNumbers) {
    const Snapshot snapshot =
        timeline({seg(0, 10, "go"), seg(10, 20, "go stop"), seg(20, 30, "go")});
    const std::vector<Clip> clips = find_occurrences(snapshot, "go", "stop", 60);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].title, "Occurrence 2");
    EXPECT_EQ(ranges(clips), (std::vector<Range>{{10, 20}}));
}

// The indexed search must pick the same end match as scanning them all from the first.
TEST(Occurrences, AgreesWithScanningEveryEndMatch) {
    // The fixed seed makes every round repeatable, so a failing round number can be replayed.
    std::mt19937 rng(77);
    const char* vocabulary[] = {"a", "b", "c", "d"};
    for (int round = 0; round < 500; ++round) {
        std::vector<Segment> segments(rng() % 14);
        std::int64_t t = 0;
        for (Segment& s : segments) {
            // Odd rounds subtract 40, so starts can move backwards. The end offset can be
            // negative, so some segments end before they start. About one segment in four gets
            // source "B".
            t += static_cast<std::int64_t>(rng() % 100) - (round % 2 ? 40 : 0);
            s.start = t;
            s.end = t + static_cast<std::int64_t>(rng() % 80) - 10;
            s.source = rng() % 4 == 0 ? "B" : "A";
            for (std::size_t w = rng() % 4; w > 0; --w)
                s.text += std::string(vocabulary[rng() % 4]) + " ";
        }
        // With fps 1, seconds equal frames. This is why the reference can pass the truncated
        // max_seconds as its frame limit. The limit ranges from -20 to 379, so negative limits are
        // also covered.
        const Snapshot snapshot = timeline(segments, 1.0);
        const std::string start_phrase =
            std::string(vocabulary[rng() % 4]) +
            (rng() % 3 == 0 ? std::string(" ") + vocabulary[rng() % 4] : "");
        const std::string end_phrase = vocabulary[rng() % 4];
        const double max_seconds = static_cast<double>(rng() % 400) - 20;

        // The reference computes matches once and asks make_occurrence_candidate about each start
        // index in order. find_occurrences must give the same list, titles and ids included.
        const auto starts = find_phrase_matches(snapshot.segments, start_phrase);
        const auto ends = find_phrase_matches(snapshot.segments, end_phrase);
        std::vector<Clip> expected;
        for (std::size_t i = 0; i < starts.size(); ++i)
            if (auto clip = make_occurrence_candidate(starts, snapshot, ends,
                                                      static_cast<std::int64_t>(max_seconds),
                                                      start_phrase, i, starts[i]))
                expected.push_back(*clip);
        ASSERT_EQ(find_occurrences(snapshot, start_phrase, end_phrase, max_seconds), expected)
            << "round " << round;
    }
}

// Only the bounds are set, since the overlap count reads nothing else.
Clip clip(std::int64_t start, std::int64_t end) {
    Clip c;
    c.start = start;
    c.end = end;
    return c;
}

// Ranges count as half-open, [start, end), so touching clips do not overlap. An empty clip at 5
// inside [0, 10) does overlap, since 0 < 5 and 5 < 10, but an empty clip at either edge does not.
// An inverted clip (10, 0) overlaps (-5, 20) because 10 < 20 and -5 < 0, but it does not overlap
// (3, 7). "nested and chained" gives 3 pairs with (0, 100) plus (10, 20) with (15, 30), for 4 in
// total.
TEST(Occurrences, CountsOverlappingPairs) {
    const struct {
        const char* name;
        std::vector<Clip> clips;
        std::uint64_t count;
    } cases[] = {
        {"none", {}, 0},
        {"one", {clip(0, 10)}, 0},
        {"touching", {clip(0, 10), clip(10, 20)}, 0},
        {"overlapping", {clip(0, 10), clip(5, 15)}, 1},
        {"three alike", {clip(0, 10), clip(0, 10), clip(0, 10)}, 3},
        {"empty inside", {clip(0, 10), clip(5, 5)}, 1},
        {"empty at the end", {clip(0, 10), clip(10, 10)}, 0},
        {"empty at the start", {clip(0, 10), clip(0, 0)}, 0},
        {"two empty at one frame", {clip(5, 5), clip(5, 5)}, 0},
        {"inverted inside a wider clip", {clip(10, 0), clip(-5, 20)}, 1},
        {"inverted around a narrower clip", {clip(10, 0), clip(3, 7)}, 0},
        {"two inverted", {clip(10, 0), clip(8, 2)}, 0},
        {"whole range twice", {clip(i64_min, i64_max), clip(i64_min, i64_max)}, 1},
        {"nested and chained", {clip(0, 100), clip(10, 20), clip(15, 30), clip(30, 40)}, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(count_overlapping_pairs(c.clips), c.count) << c.name;
}

// Random clips are checked against the same strict-inequality test on every pair.
TEST(Occurrences, OverlapCountAgreesWithComparingEveryPair) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<Clip> clips(rng() % 40);
        // Every third round uses a span of 8, so many bounds are equal and ties are exercised.
        const std::int64_t span = round % 3 == 0 ? 8 : 100;
        for (Clip& c : clips) {
            // One frame in ten is the minimum or maximum int64, so extreme values appear often.
            auto frame = [&]() -> std::int64_t {
                switch (rng() % 20) {
                    case 0:
                        return i64_min;
                    case 1:
                        return i64_max;
                    default:
                        return static_cast<std::int64_t>(rng() % span) - span / 4;
                }
            };
            c.start = frame();
            const auto length = static_cast<std::int64_t>(rng() % 30);
            // start + length is computed only when it cannot pass i64_max. Otherwise, or in one
            // case in four, the end is drawn on its own, which yields inverted and extreme clips.
            c.end = rng() % 4 == 0 || c.start > i64_max - length ? frame() : c.start + length;
        }
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < clips.size(); ++i)
            for (std::size_t j = i + 1; j < clips.size(); ++j)
                if (clips[i].start < clips[j].end && clips[j].start < clips[i].end) ++expected;
        ASSERT_EQ(count_overlapping_pairs(clips), expected) << "round " << round;
    }
}

}  // namespace
}  // namespace moxtel::engine
