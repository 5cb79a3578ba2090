#include "app/update.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/results.hpp"
#include "app/side_panel.hpp"
#include "app/status_bar.hpp"
#include "app/top_bar.hpp"
#include "app/ui.hpp"
#include "app/work_area.hpp"

namespace moxtel::app {

namespace {

// The shell files a letter key under the letter the keyboard layout gives it ('A'..'Z'), so
// these follow the letter on the key, not its US position.
constexpr int key_s = 'S';
constexpr int key_z = 'Z';

constexpr float side_panel_width = 170.0f;

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

bool begin_panel(const char* name, ImVec2 pos, ImVec2 size, ImGuiWindowFlags extra = 0) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    return ImGui::Begin(name, nullptr, panel_flags | extra);
}

ImVec4 rgb(int r, int g, int b) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                  static_cast<float>(b) / 255.0f, 1.0f);
}

}  // namespace

bool undo_shortcut_pressed() {
    return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(key_z);
}
bool save_shortcut_pressed() {
    return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(key_s);
}

FrameInput read_frame_input(Clock::time_point now) {
    return FrameInput{now, undo_shortcut_pressed(), save_shortcut_pressed()};
}

void drain_results(AppState& state) {
    while (auto result = state.worker.result_receiver.try_recv())
        apply_result(state, std::move(*result));
}

void autosave_if_due(AppState& state) {
    if (!state.dirty || state.now < state.last_save) return;
    if (state.now - state.last_save >= autosave_delay) save_session(state);
}

void undo_clip_list(AppState& state) {
    if (state.undo_stack.empty()) return;
    UndoCopy copy = std::move(state.undo_stack.back());
    state.undo_stack.pop_back();
    // Approvals given before the timeline changed have not been reviewed for what it is now:
    // a refresh withdrew them, or they belong to a timeline left since, even one come back.
    if (copy.timeline_changes != state.timeline_changes) {
        for (engine::Clip& clip : copy.clips) {
            clip.approved = false;
            clip.status = timeline_changed_text;
        }
    }
    state.session.clips = std::move(copy.clips);
    ++state.clips_revision;
    state.selected_clip.reset();
    state.dirty = true;
    // A field bound to a replaced clip would otherwise write its old text back.
    if (ImGui::GetCurrentContext() != nullptr) ImGui::ClearActiveID();
}

void apply_visuals(bool dark_mode) {
    ImGuiStyle& style = ImGui::GetStyle();
    if (dark_mode)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    const ImVec4 selection = rgb(105, 99, 220);
    style.Colors[ImGuiCol_Header] = selection;
    style.Colors[ImGuiCol_TextSelectedBg] = selection;
    style.Colors[ImGuiCol_WindowBg] = dark_mode ? rgb(30, 31, 37) : rgb(250, 250, 253);
    // On the near-white light panels the white fields and check boxes need their outline.
    style.FrameBorderSize = dark_mode ? 0.0f : 1.0f;
}

void update(AppState& state, const FrameInput& input) {
    state.now = input.now;
    drain_results(state);
    autosave_if_due(state);
    if (input.undo) undo_clip_list(state);
    if (input.save) save_session(state);
    // The shell waits at most repaint_interval for input before drawing the next frame.
    apply_visuals(state.dark_mode);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;
    const float top_height = top_panel_height();
    const float bottom_height = bottom_panel_height(state, size.x);
    const float middle_height = std::max(0.0f, size.y - top_height - bottom_height);

    if (begin_panel(top_window, origin, ImVec2(size.x, top_height),
                    ImGuiWindowFlags_NoScrollWithMouse))
        show_top_panel(state);
    ImGui::End();

    if (begin_panel(status_window, ImVec2(origin.x, origin.y + size.y - bottom_height),
                    ImVec2(size.x, bottom_height), ImGuiWindowFlags_NoScrollWithMouse))
        show_bottom_panel(state);
    ImGui::End();

    if (begin_panel(side_window, ImVec2(origin.x, origin.y + top_height),
                    ImVec2(side_panel_width, middle_height)))
        show_side_panel(state);
    ImGui::End();

    // The work areas are taller than a small window: the central panel scrolls.
    constexpr ImGuiWindowFlags scrolls = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos(ImVec2(origin.x + side_panel_width, origin.y + top_height));
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, size.x - side_panel_width), middle_height));
    if (ImGui::Begin(work_window, nullptr, scrolls)) {
        ui::space(12.0f);
        show_tab_content(state);
    }
    ImGui::End();
}

}  // namespace moxtel::app
