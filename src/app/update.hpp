// The per-frame hook: results, autosave, the two shortcuts, visuals and the four panels.
#pragma once

#include "app/app_state.hpp"

namespace moxtel::app {

// What the shell reads for a frame before calling update: the clock and the shortcuts.
struct FrameInput {
    Clock::time_point now;
    bool undo = false;
    bool save = false;
};

// Ctrl held and at least one press of Z (respectively S) in this frame, repeats included.
[[nodiscard]] bool undo_shortcut_pressed();
[[nodiscard]] bool save_shortcut_pressed();
[[nodiscard]] FrameInput read_frame_input(Clock::time_point now);

// The names of the four panels' windows.
inline constexpr const char* top_window = "Top";
inline constexpr const char* status_window = "Status";
inline constexpr const char* side_window = "Side";
inline constexpr const char* work_window = "Work";

void update(AppState& state, const FrameInput& input);

// The steps of update, each usable alone.
void drain_results(AppState& state);
void autosave_if_due(AppState& state);
void undo_clip_list(AppState& state);
void apply_visuals(bool dark_mode);

}  // namespace moxtel::app
