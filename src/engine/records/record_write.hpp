// Records in their pretty JSON form (every field, declaration order, two-space indent, no
// trailing line feed) and a clip as a value tree for delivery requests.
#pragma once

#include <string>
#include <vector>

#include "engine/json/json_value.hpp"
#include "engine/json/json_write.hpp"
#include "engine/records/records.hpp"

namespace moxtel::engine {

void write_session(json::PrettyWriter& w, const Session& session);
void write_recipe(json::PrettyWriter& w, const Recipe& recipe);
void write_snapshot(json::PrettyWriter& w, const Snapshot& snapshot);
void write_segment(json::PrettyWriter& w, const Segment& segment);
void write_asset(json::PrettyWriter& w, const Asset& asset);
void write_clip(json::PrettyWriter& w, const Clip& clip);
// A list of clips in the same pretty form: the delivery manifest.
void write_clip_list(json::PrettyWriter& w, const std::vector<Clip>& clips);

// Whole documents: a fresh writer at depth 0.
[[nodiscard]] std::string session_to_json(const Session& session);
[[nodiscard]] std::string recipe_to_json(const Recipe& recipe);
[[nodiscard]] std::string snapshot_to_json(const Snapshot& snapshot);
[[nodiscard]] std::string segment_to_json(const Segment& segment);
[[nodiscard]] std::string asset_to_json(const Asset& asset);
[[nodiscard]] std::string clip_to_json(const Clip& clip);
[[nodiscard]] std::string clip_list_to_json(const std::vector<Clip>& clips);

// The clip as a JSON object (members in key order) for the "clips" member of requests.
[[nodiscard]] json::Value make_clip_tree(const Clip& clip);
// The same, taking the clip's texts instead of copying them (delivery requests widen copies).
[[nodiscard]] json::Value make_clip_tree(Clip&& clip);

// The same clip's compact text, byte for byte what make_clip_tree gives the compact writer,
// written straight from the record with `start` and `end` in place of its own: delivery writes
// thousands of widened clips this way, without copies or trees.
void append_clip_compact(json::ByteBuffer& out, const Clip& clip, std::int64_t start,
                         std::int64_t end);

}  // namespace moxtel::engine
