// What the AI selections and Deliver tests share: a small timeline that the stand-in host
// answers "snapshot" with, and the steps to connect and to open a work area.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/records.hpp"
#include "harness.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace moxtel::app::testing {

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
