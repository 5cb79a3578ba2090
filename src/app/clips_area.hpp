// The Clips & retakes work area: the occurrence search, the overlap warning, the clip list with
// its row buttons, and the editor of the selected clip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "engine/records/records.hpp"

namespace moxtel::app {

// What the rows of the clip list ask for while it is drawn. The list must not change under
// its own rows, so the requests wait until the whole list is drawn; a later request of a kind
// replaces an earlier one.
struct ClipRowRequests {
    std::optional<std::int64_t> preview_frame;
    std::optional<std::pair<std::size_t, std::size_t>> move_from_to;
    std::optional<std::size_t> delete_index;
};

// The take statuses the editor's menu offers; Clip.take_status may hold any other text.
inline constexpr std::array<std::string_view, 4> take_status_items{"Unclassified", "Good Take",
                                                                   "Bad Take", "Abandoned"};

inline constexpr double min_max_seconds = 1.0;
inline constexpr double max_max_seconds = 3600.0;

// "⌕ Find all occurrences": reports every candidate, keeps an undo copy, and appends those
// whose identity the list does not hold yet.
void find_all_occurrences(AppState& state);

// After the list is drawn: the move, then the delete, then the preview.
void apply_clip_row_requests(AppState& state, const ClipRowRequests& requests);

// A title click: selects the clip (a click on the selected one keeps it).
void select_clip(AppState& state, std::size_t index);

void set_clip_approved(AppState& state, std::size_t index, bool approved);

// A menu choice: stored and marked dirty only when it differs from the current text.
void set_take_status(AppState& state, std::size_t index, std::string_view take_status);

// Brings "Maximum seconds" into 1…3600 before it is drawn; true when it changed.
bool keep_max_seconds_in_range(AppState& state);

// "{:.2}s – {:.2}s  •  {:.1}s": start, end and length in seconds.
[[nodiscard]] std::string clip_times_label(const engine::Clip& clip, double fps);

// The heights the toolkit gives one card of the clip list, the list's content (every card and
// the spacing between them) and the clip editor, with the current style and fonts. The list is
// sized and its cards in view are found from them before anything is drawn.
[[nodiscard]] float clip_card_height();
[[nodiscard]] float clip_list_content_height(std::size_t count);
[[nodiscard]] float clip_editor_height();

// "{} overlapping pairs • review duplicates before approving", counted again only when the
// clip list changed since the last count.
[[nodiscard]] std::string overlap_label(AppState& state);

}  // namespace moxtel::app
