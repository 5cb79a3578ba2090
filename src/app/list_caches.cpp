#include "app/list_caches.hpp"

#include <algorithm>

#include "engine/search/occurrences.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::app {

void refresh_transcript_matches(TranscriptMatches& matches,
                                const std::vector<engine::Segment>& segments,
                                std::string_view filter, std::uint64_t revision) {
    if (matches.made && matches.segments == segments.data() && matches.count == segments.size() &&
        matches.revision == revision && matches.filter == filter)
        return;
    matches.units.clear();
    if (!filter.empty()) {
        // Whole texts, not characters one by one: a capital sigma at the end of a word lowers
        // to the final form only in context.
        const std::string lowered = engine::unicode::to_lower(filter);
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (engine::unicode::to_lower(segments[i].text).find(lowered) != std::string::npos)
                matches.units.push_back(i);
    }
    matches.filter = std::string(filter);
    matches.segments = segments.data();
    matches.count = segments.size();
    matches.revision = revision;
    matches.made = true;
}

void refresh_clip_counts(ClipCounts& counts, const std::vector<engine::Clip>& clips,
                         std::uint64_t revision) {
    if (counts.made && counts.clips == clips.data() && counts.count == clips.size() &&
        counts.revision == revision)
        return;
    counts.approved = static_cast<std::uint64_t>(std::count_if(
        clips.begin(), clips.end(), [](const engine::Clip& c) { return c.approved; }));
    counts.overlapping_pairs = engine::count_overlapping_pairs(clips);
    counts.clips = clips.data();
    counts.count = clips.size();
    counts.revision = revision;
    counts.made = true;
}

}  // namespace moxtel::app
