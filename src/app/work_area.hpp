// The central panel's content: the work area of AppState.tab, and each area's entry point.
#pragma once

#include "app/app_state.hpp"

namespace moxtel::app {

void show_tab_content(AppState& state);

void draw_transcript_area(AppState& state);
void draw_clips_area(AppState& state);
void draw_ai_area(AppState& state);
void draw_deliver_area(AppState& state);

}  // namespace moxtel::app
