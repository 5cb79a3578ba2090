// The AI workflow: the prompt body that lists transcript units by identity, and the import
// of the assistant's JSON answer, which may name only identities the transcript holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "engine/records/records.hpp"

namespace moxtel::engine {

// Segment identity to segment; when identities repeat, the later segment wins.
using SegmentLookup = std::unordered_map<std::string_view, const Segment*>;

[[nodiscard]] SegmentLookup make_segment_lookup(const std::vector<Segment>& segments);

// One unapproved clip per selection, in array order, or the first failure: "Invalid selection
// JSON: {}", "Unknown ID: {}" or "Invalid or cross-source range: {}".
[[nodiscard]] tl::expected<std::vector<Clip>, std::string> import_selection_json(
    std::string_view text, const Snapshot& snapshot);

[[nodiscard]] tl::expected<Clip, std::string> resolve_selection(const SegmentLookup& lookup,
                                                                const Snapshot& snapshot,
                                                                Selection selection);

// The instruction paragraph for `clip_count` clips, then "{id} [{start}–{end}] {speaker}:
// {text}\n" per segment. Nothing else.
[[nodiscard]] std::string build_id_prompt(const Snapshot& snapshot, std::uint64_t clip_count);

}  // namespace moxtel::engine
