// The status bar: the status line and the approved / all clip counts.
#pragma once

#include "app/app_state.hpp"

namespace moxtel::app {

[[nodiscard]] std::string clip_counts_text(const std::vector<engine::Clip>& clips);

// Tall enough for the status text wrapped at the window's width.
[[nodiscard]] float bottom_panel_height(const AppState& state, float width);
void show_bottom_panel(AppState& state);

}  // namespace moxtel::app
