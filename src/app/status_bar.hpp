// The status bar: the status line and the approved / all clip counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app_state.hpp"

namespace moxtel::app {

// "{} approved / {} clips".
[[nodiscard]] std::string clip_counts_text(std::uint64_t approved, std::size_t clips);

// Tall enough for the status text wrapped beside the counts: at most three lines, and at most
// a quarter of the window's height.
[[nodiscard]] float bottom_panel_height(AppState& state, float width);
void show_bottom_panel(AppState& state);

}  // namespace moxtel::app
