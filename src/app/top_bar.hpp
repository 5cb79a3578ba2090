// The top bar: the product mark, connect, light/dark, the busy indicator and the timeline.
#pragma once

#include "app/app_state.hpp"

namespace moxtel::app {

// Asks the connector for the current timeline: {"op":"snapshot"}.
void request_snapshot(AppState& state);
// Asks the command in flight to stop; busy stays until its result arrives.
void cancel_request(AppState& state);

[[nodiscard]] float top_panel_height();
void show_top_panel(AppState& state);
void show_top_bar(AppState& state);

}  // namespace moxtel::app
