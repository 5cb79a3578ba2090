// Editor timecodes (HH:MM:SS:FF, ";" for drop-frame) to frame numbers, and subtitle cue times
// (SRT "00:01:02,500", VTT "01:02.500") to seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace moxtel::engine {

// The frame number of `text` at `fps`, or one of "Invalid timecode: {}", "Out-of-range
// timecode: {}" (both with the text exactly as passed in) or "Drop-frame requires 29.97 or
// 59.94 fps". A frame number beyond the signed 64-bit range is reported as out of range.
[[nodiscard]] tl::expected<std::int64_t, std::string> parse_timecode(std::string_view text,
                                                                     double fps);

// One part: an optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
// Fails with "Invalid timecode: {}" holding `whole`.
[[nodiscard]] tl::expected<std::int64_t, std::string> parse_timecode_part(std::string_view part,
                                                                          std::string_view whole);

// Seconds of a cue time; nothing when it has not three or four parts or a part is no number.
[[nodiscard]] std::optional<double> parse_cue_time(std::string_view text);

}  // namespace moxtel::engine
