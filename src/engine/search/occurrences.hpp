// Every take of a passage: candidates from a start phrase to the nearest fitting end phrase,
// and the count of overlapping clip pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/records/records.hpp"
#include "engine/search/words.hpp"

namespace moxtel::engine {

// One unapproved candidate clip per start match that an end match closes, in start order.
[[nodiscard]] std::vector<Clip> find_occurrences(const Snapshot& snapshot,
                                                 std::string_view start_phrase,
                                                 std::string_view end_phrase, double max_seconds);

[[nodiscard]] std::optional<Clip> make_occurrence_candidate(
    const std::vector<PhraseMatch>& start_matches, const Snapshot& snapshot,
    const std::vector<PhraseMatch>& end_matches, std::int64_t limit, std::string_view start_phrase,
    std::size_t index, const PhraseMatch& start_match);

[[nodiscard]] std::uint64_t count_overlapping_pairs(const std::vector<Clip>& clips);

}  // namespace moxtel::engine
