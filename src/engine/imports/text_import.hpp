// The two plain-text selection formats: legacy START:/END: phrase pairs, expanded to every
// occurrence in the transcript, and timed BLOCK_ key: value blocks with timecodes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/records/records.hpp"

namespace moxtel::engine {

// One block of timed BLOCK text: lower-cased key to value; a repeated key keeps its last value.
using TimedBlock = std::map<std::string, std::string, std::less<>>;

// Take clips for every START:/END: pair, or "No complete occurrence found for {}. Select
// boundaries manually." / "No START:/END: pairs found".
[[nodiscard]] tl::expected<std::vector<Clip>, std::string> parse_legacy_selections(
    std::string_view text, const Snapshot& snapshot, double max_seconds);

// One clip per block with "start" and "end", or the first failure: a timecode message,
// "Marker end must follow its start" or "No complete timed BLOCK selections found".
[[nodiscard]] tl::expected<std::vector<Clip>, std::string> parse_timed_blocks(
    std::string_view text, const Snapshot& snapshot);

}  // namespace moxtel::engine
