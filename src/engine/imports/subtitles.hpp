// SRT and VTT subtitle files as a transcript: one estimated unit per cue, ordered by start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/records/records.hpp"

namespace moxtel::engine {

// Units in order of their start frame (cues with equal starts keep file order), or "Subtitle
// end precedes start" / "No valid SRT/VTT cues found". `source` becomes every unit's source
// and the scope of its identity.
[[nodiscard]] tl::expected<std::vector<Segment>, std::string> parse_subtitle_cues(
    std::string_view text, double fps, std::string_view source);

}  // namespace moxtel::engine
