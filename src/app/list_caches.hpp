// Values derived from the session's long lists and kept between frames, so that a frame in
// which nothing changed does not walk 100,000 units or 20,000 clips. Each remembers what it was
// made from: the list's storage and length, and a revision counter of AppState that whatever
// changes the list without a new storage or length bumps (an edit in place, a replacement).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records/records.hpp"

namespace moxtel::app {

// The transcript units that pass the filter, by index, in transcript order. Empty while the
// filter is empty: then every unit passes and no list is needed.
struct TranscriptMatches {
    std::vector<std::size_t> units;

    // What the list was made from.
    std::string filter;
    const engine::Segment* segments = nullptr;
    std::size_t count = 0;
    std::uint64_t revision = 0;
    bool made = false;
};

// Makes the list again when the filter text or the transcript differs from what it was made
// from; otherwise does nothing. The test is that of the rows: the unit's text and the filter,
// both lowered as whole texts, the filter one contiguous piece of the text.
void refresh_transcript_matches(TranscriptMatches& matches,
                                const std::vector<engine::Segment>& segments,
                                std::string_view filter, std::uint64_t revision);

// The status bar's approved count and the Clips & retakes area's overlapping pairs.
struct ClipCounts {
    std::uint64_t approved = 0;
    std::uint64_t overlapping_pairs = 0;

    // What the counts were made from.
    const engine::Clip* clips = nullptr;
    std::size_t count = 0;
    std::uint64_t revision = 0;
    bool made = false;
};

// Counts again when the clip list's storage, length or revision differs from the last count.
void refresh_clip_counts(ClipCounts& counts, const std::vector<engine::Clip>& clips,
                         std::uint64_t revision);

}  // namespace moxtel::app
