// Drives real frames of the application without a window: a headless toolkit context of fixed
// size, a virtual clock, simulated mouse and keys, widgets found by "Window/Label", the real
// connector worker with the stand-in Lua host, and file dialogs answered by the test.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/input_queue.hpp"
#include "app/ui.hpp"
#include "temp_folder.hpp"

namespace moxtel::app {
class FontLibrary;
}

namespace moxtel::app::testing {

// The window system's key codes, as the GLFW backend maps them.
namespace keys = key_code;

// Answers dialogs from a queue (an empty queue answers "cancelled") and notes every question.
class QueuedDialogs final : public platform::FileDialogs {
  public:
    enum class Kind { open, save, folder };
    struct Question {
        Kind kind;
        std::optional<platform::FileFilter> filter;
    };

    std::optional<std::filesystem::path> open_file(const platform::FileFilter& filter) override;
    std::optional<std::filesystem::path> save_file(const platform::FileFilter& filter) override;
    std::optional<std::filesystem::path> pick_folder() override;

    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<Question> questions;

  private:
    std::optional<std::filesystem::path> next();
};

// Services for a program in `folder`: no dialogs, the fast polling of tests, and a wall clock
// fixed at 2024-03-05 14:07:09 in UTC, the time zone the tests run in (set here).
AppServices test_services(const std::filesystem::path& folder);

struct HarnessOptions {
    // Written as session.json into the program folder before the state is built.
    std::optional<std::string> session_json;
    // How the stand-in Lua host behaves (MOXTEL_STANDIN_MODE); empty: it answers normally.
    std::string host_mode;
    // The timeline the stand-in host answers "snapshot" with; the sample timeline by default.
    std::optional<std::filesystem::path> host_timeline;
};

class Harness {
  public:
    explicit Harness(HarnessOptions options = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    [[nodiscard]] AppState& state() { return *state_; }
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }
    [[nodiscard]] QueuedDialogs& dialogs() { return *dialogs_; }
    // What the frames draw with: the built-in font and no glyph requests, unless a test puts a
    // real font library's atlas in.
    [[nodiscard]] ui::UiContext& ui_context() { return ui_context_; }
    // Draws with the window's own faces from the system's font packages, for tests of what
    // fits. False when none was found.
    [[nodiscard]] bool use_window_fonts();

    // One frame: the shell's input, update, and the end of the toolkit's frame. The input
    // queue gives the frame what fits in it, as in the window. `length` is the time since the
    // frame before (a long one: the window was busy, e.g. building its font atlas).
    void frame(std::chrono::milliseconds length = std::chrono::milliseconds(16));
    void frames(int count);
    // Frames until `done` holds (true) or `timeout` of real time passed (false). For results
    // of the real worker.
    bool step_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Frames until the request in flight has come back.
    bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // "Window/Label" (window: Top, Status, Side, Work) or "Label" in any window. The label is
    // matched whole, "##" part included, or by its visible part. The nth match, from 0.
    [[nodiscard]] const ui::Item* find(std::string_view path, std::size_t nth = 0) const;
    [[nodiscard]] std::size_t count(std::string_view path) const;
    [[nodiscard]] const std::vector<ui::Item>& items() const { return recorder_.items; }
    // Whether a label with exactly this text was drawn in the last frame.
    [[nodiscard]] bool shows(std::string_view text) const;

    // Hover, press, release: three frames. Fails the test when the widget is missing.
    void click(std::string_view path, std::size_t nth = 0);
    void click_at(ImVec2 point);
    // Clicks the field, selects all its text and types `text` in its place.
    void type(std::string_view path, std::string_view text);
    // One frame with Ctrl and the key held (a letter: 'Z', 'S', 'A'…), then one with both up.
    void press_ctrl(char key);
    // One frame with the key held (a window-system key code, see `keys`), then one with it up.
    void press_key(int key);
    // Turns the mouse wheel over a point for one frame (negative: down).
    void scroll_at(ImVec2 point, float wheel);

    // The window system's events as the shell queues them, for input that arrives between
    // frames. The helpers below feed it; `key` is a window-system key code or a letter.
    [[nodiscard]] InputQueue& input() { return input_; }
    void queue_key(int key, bool down) { input_.add_key(key, key, down); }
    void queue_tap(int key);
    void queue_text(std::string_view utf8);
    // Frames until the queue has handed on every event, then one more.
    void drain_input();

    // The virtual clock each frame gives update, and the application's clock; it advances
    // 16 ms per frame.
    [[nodiscard]] Clock::time_point now() const { return now_; }
    void advance(Clock::duration by) { now_ += by; }

  private:
    testing_support::TempFolder folder_;
    std::shared_ptr<QueuedDialogs> dialogs_;
    ui::Recorder recorder_;
    ui::UiContext ui_context_;
    // Lends the atlas its faces' bytes: kept until the context is gone.
    std::unique_ptr<FontLibrary> window_fonts_;
    InputQueue input_;
    Clock::time_point now_;
    std::optional<AppState> state_;
};

// A timeline file with the given segments written into `folder`, for the stand-in host.
std::filesystem::path write_timeline(const std::filesystem::path& folder,
                                     const engine::Snapshot& snapshot);

}  // namespace moxtel::app::testing
