#include "app/list_caches.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "area_fixture.hpp"

namespace moxtel::app {
namespace {

using testing::clip;
using testing::unit;

TEST(ListCaches, MatchesAreMadeOnlyWhenTheFilterOrTheTranscriptChanges) {
    std::vector<engine::Segment> segments = {unit(0, 1, "Storm"), unit(1, 2, "calm"),
                                             unit(2, 3, "STORMS")};
    TranscriptMatches matches;
    refresh_transcript_matches(matches, segments, "storm", 0);
    EXPECT_EQ(matches.units, (std::vector<std::size_t>{0, 2}));

    // Same filter, same transcript: kept as it is, even though a text changed in place.
    segments[1].text = "storm";
    refresh_transcript_matches(matches, segments, "storm", 0);
    EXPECT_EQ(matches.units, (std::vector<std::size_t>{0, 2}));
    // A new revision of the transcript, or another filter, makes it again.
    refresh_transcript_matches(matches, segments, "storm", 1);
    EXPECT_EQ(matches.units, (std::vector<std::size_t>{0, 1, 2}));
    refresh_transcript_matches(matches, segments, "storms", 1);
    EXPECT_EQ(matches.units, (std::vector<std::size_t>{2}));
    // Another transcript of the same length, same revision.
    const std::vector<engine::Segment> other = {unit(0, 1, "x"), unit(1, 2, "storms"),
                                                unit(2, 3, "y")};
    refresh_transcript_matches(matches, other, "storms", 1);
    EXPECT_EQ(matches.units, (std::vector<std::size_t>{1}));
    // No filter: every unit shows, no list is kept.
    refresh_transcript_matches(matches, other, "", 1);
    EXPECT_TRUE(matches.units.empty());
}

TEST(ListCaches, ClipCountsAreMadeOnlyWhenTheListChanges) {
    std::vector<engine::Clip> clips = {clip("A", 0, 10), clip("B", 5, 15), clip("C", 20, 30)};
    clips[0].approved = true;
    ClipCounts counts;
    refresh_clip_counts(counts, clips, 0);
    EXPECT_EQ(counts.approved, 1u);
    EXPECT_EQ(counts.overlapping_pairs, 1u);

    // Changed in place without a new revision: the counts stay (whoever edits in place bumps).
    clips[2].start = 0;
    clips[2].approved = true;
    refresh_clip_counts(counts, clips, 0);
    EXPECT_EQ(counts.approved, 1u);
    EXPECT_EQ(counts.overlapping_pairs, 1u);
    refresh_clip_counts(counts, clips, 1);
    EXPECT_EQ(counts.approved, 2u);
    EXPECT_EQ(counts.overlapping_pairs, 3u);

    // Another length, or other storage, is seen without a revision.
    clips.pop_back();
    refresh_clip_counts(counts, clips, 1);
    EXPECT_EQ(counts.approved, 1u);
    EXPECT_EQ(counts.overlapping_pairs, 1u);
    const std::vector<engine::Clip> other = {clip("X", 0, 10), clip("Y", 20, 30)};
    refresh_clip_counts(counts, other, 1);
    EXPECT_EQ(counts.approved, 0u);
    EXPECT_EQ(counts.overlapping_pairs, 0u);
    refresh_clip_counts(counts, {}, 1);
    EXPECT_EQ(counts.overlapping_pairs, 0u);
}

}  // namespace
}  // namespace moxtel::app
