// Texts drawn in less room than they take: shortened with "…" to one line and shown whole in a
// tooltip that stays within the window.
#pragma once

#include <cfloat>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui.hpp"

namespace moxtel::app::ui {

// A selectable as wide as its text, which it shows byte for byte ("##" included); `id` names
// it among its siblings. A text wider than `max_width`, or of more than one line, shows as
// much of its first line as fits, then "…", and whole in a tooltip on hover.
bool selectable_text(const char* id, std::string_view text, bool selected,
                     float max_width = FLT_MAX);

inline constexpr std::string_view ellipsis = "…";

// As much of `text` as fits on one line of `width` in the current font: the text itself when
// it has no line break and fits, else end_with_ellipsis of its first line.
[[nodiscard]] std::string fit_one_line(std::string_view text, float width);

// The start of `line` that fits in `width` with "…" after it, cut between characters.
[[nodiscard]] std::string end_with_ellipsis(std::string_view line, float width);

// The lines `text` takes when wrapped at `width` as the toolkit wraps text, at most `limit` of
// them: a long text costs no more than the lines asked for. A line break at the very end starts
// no line of its own.
[[nodiscard]] std::vector<std::string_view> wrap_lines(std::string_view text, float width,
                                                       std::size_t limit);

// Draws `shown`, the form `text` takes on screen; when `cut` (something is left out), a tooltip
// shows the whole text while it is hovered, as much of it as the window holds, and how many
// lines are left out when it holds less. Recorded with `text` as the label and `shown` as the
// value; the tooltip's text likewise, its last line (the count, the click) as a text of its own.
void shortened_label(std::string_view text, std::string_view shown, bool cut);

// As shortened_label; when `cut`, a click on it also puts the whole text on the clipboard, and
// the tooltip says so. True in the frame it copied.
bool copyable_label(std::string_view text, std::string_view shown, bool cut);

// A small-text label that shows what fits of `text` in `width` (fit_one_line).
void small_label_fitted(std::string_view text, float width);
// The same in the default text style.
void label_fitted(std::string_view text, float width);

}  // namespace moxtel::app::ui
