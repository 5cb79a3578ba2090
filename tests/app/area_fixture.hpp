// Small builders and mouse gestures shared by the work area tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/records.hpp"
#include "harness.hpp"

namespace moxtel::app::testing {

inline engine::Segment unit(std::int64_t start, std::int64_t end, std::string text,
                            std::string source = "") {
    engine::Segment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.source = std::move(source);
    return s;
}

inline engine::Clip clip(std::string title, std::int64_t start, std::int64_t end) {
    engine::Clip c;
    c.id = "id-" + title;
    c.title = std::move(title);
    c.start = start;
    c.end = end;
    c.status = "status of " + c.title;
    return c;
}

// The toolkit's window whose name holds `part` (child windows are named after their parent).
inline ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).find(part) != std::string_view::npos) return window;
    return nullptr;
}

inline ImVec2 centre(const ui::Item& item) {
    return ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
}

// Presses on the widget, moves the mouse `dx` points sideways in small steps and lets go.
inline void drag_sideways(Harness& h, std::string_view path, float dx) {
    const ui::Item* item = h.find(path);
    ASSERT_NE(item, nullptr) << "no widget " << path;
    ImGuiIO& io = ImGui::GetIO();
    ImVec2 point = centre(*item);
    io.MousePos = point;
    h.frame();
    io.MouseDown[0] = true;
    h.frame();
    const int steps = 10;
    for (int i = 0; i < steps; ++i) {
        point.x += dx / steps;
        io.MousePos = point;
        h.frame();
    }
    io.MouseDown[0] = false;
    h.frame();
}

// Ctrl+click turns a drag field into a text field with its text selected; `text` replaces it
// and Enter ends the edit.
inline void type_into_drag(Harness& h, std::string_view path, std::string_view text) {
    const ui::Item* item = h.find(path);
    ASSERT_NE(item, nullptr) << "no widget " << path;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre(*item);
    h.frame();
    io.KeyCtrl = true;
    io.MouseDown[0] = true;
    h.frame();
    io.MouseDown[0] = false;
    io.KeyCtrl = false;
    h.frame();
    io.AddInputCharactersUTF8(std::string(text).c_str());
    h.frame();
    // Enter leaves the text field.
    constexpr int key_enter = 257;
    io.KeysDown[key_enter] = true;
    h.frame();
    io.KeysDown[key_enter] = false;
    h.frame();
}

}  // namespace moxtel::app::testing
