// What the work area tests share: small record builders and timelines, the stand-in host's
// timeline file, connecting, menus and mouse gestures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/records/records.hpp"
#include "harness.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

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
    h.press_key(keys::enter);
}

// 25 fps, frames 0 to 1000, two presets, two templates, five transcript units.
inline engine::Snapshot small_timeline() {
    engine::Snapshot s;
    s.project = "Harbour";
    s.timeline = "Cut 1";
    s.timeline_id = "tl-deliver";
    s.start = 0;
    s.end = 1000;
    s.fps = 25.0;
    s.presets = {"Master", "Web"};
    s.fingerprint = "fp-1";
    s.assets = {{"title:Lower", "Lower third"}, {"fx:Glow", "Glow"}};
    s.segments = {
        {"", 50, 100, "Before the range.", "Ana", "cam A", false},
        {"", 100, 200, "So here we go, thank you.", "Ana", "cam A", false},
        {"", 300, 500, "The lamp turned.", "", "cam A", false},
        {"", 450, 550, "Over the edge.", "Ben", "cam B", false},
        {"", 600, 700, "So here we go again, thank you all.", "Ben", "cam B", false},
    };
    return s;
}

// Keeps the timeline file for the host alive as long as the test.
class TimelineHost {
  public:
    explicit TimelineHost(const engine::Snapshot& snapshot)
        : path_(write_timeline(folder_.path(), snapshot)) {}

    [[nodiscard]] HarnessOptions options() const {
        HarnessOptions options;
        options.host_timeline = path_;
        return options;
    }

  private:
    testing_support::TempFolder folder_;
    std::filesystem::path path_;
};

inline void connect(Harness& h) {
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.state().connected) << h.state().status;
}

// A menu settles where it belongs one frame after it opened; clicks go there.
inline void open_menu(Harness& h, std::string_view path) {
    h.click(path);
    h.frame();
}

inline std::string file_text(const std::filesystem::path& path) {
    return platform::read_file(path).value_or("<unreadable>");
}

}  // namespace moxtel::app::testing
