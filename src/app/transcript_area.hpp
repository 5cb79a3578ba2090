// The Transcript work area: the filtered, virtualised list of transcript units, the start and
// end markers, the manual clip, and the "seek" request the clip previews share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "bridge/types.hpp"

namespace moxtel::app {

// The height given to one transcript row; the toolkit's item spacing comes on top of it.
inline constexpr float transcript_row_height = 30.0f;

// Places [first, end) of a list of fixed-height rows (transcript rows, clip cards).
struct RowRange {
    std::size_t first = 0;
    std::size_t end = 0;

    bool operator==(const RowRange&) const = default;
};

// The rows whose places lie in the visible part [top, bottom) of the list's content, one more
// below; near the end the range slides up so that it keeps its length.
[[nodiscard]] RowRange transcript_rows_in_view(double top, double bottom, double distance,
                                               std::size_t count);

// All rows at the fixed distance, less the spacing after the last one; never below 0.
[[nodiscard]] double transcript_content_height(std::size_t count, double distance, double spacing);

// The divisor that turns frames into seconds: the frame rate, or 1 when it is below 1 or not a
// number.
[[nodiscard]] double seconds_divisor(double fps);

// "{:.2}s": a unit's start in seconds.
[[nodiscard]] std::string start_seconds_label(std::int64_t frame, double fps);

void mark_start(AppState& state, std::size_t row);
void mark_end(AppState& state, std::size_t row);

// "＋ Create selected clip": appends "Clip NN" from the start unit's start to the end unit's
// end and switches to Clips & retakes; "End must follow start." when the range is empty.
void create_manual_clip(AppState& state);

// {"frame":…, "op":"seek", "timeline_id":…}.
[[nodiscard]] bridge::BridgeRequest make_seek_request(const std::string& timeline_id,
                                                      std::int64_t frame);

// Asks Resolve to move the current timeline's playhead to `frame`.
void request_seek(AppState& state, std::int64_t frame);

}  // namespace moxtel::app
