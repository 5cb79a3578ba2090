#include "harness.hpp"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/fonts.hpp"
#include "app/update.hpp"
#include "engine/records/record_write.hpp"
#include "platform/files.hpp"

namespace moxtel::app::testing {

namespace {

void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = keys::tab;
    io.KeyMap[ImGuiKey_LeftArrow] = keys::left;
    io.KeyMap[ImGuiKey_RightArrow] = keys::right;
    io.KeyMap[ImGuiKey_UpArrow] = keys::up;
    io.KeyMap[ImGuiKey_DownArrow] = keys::down;
    io.KeyMap[ImGuiKey_PageUp] = keys::page_up;
    io.KeyMap[ImGuiKey_PageDown] = keys::page_down;
    io.KeyMap[ImGuiKey_Home] = keys::home;
    io.KeyMap[ImGuiKey_End] = keys::end;
    io.KeyMap[ImGuiKey_Insert] = keys::insert;
    io.KeyMap[ImGuiKey_Delete] = keys::del;
    io.KeyMap[ImGuiKey_Backspace] = keys::backspace;
    io.KeyMap[ImGuiKey_Space] = keys::space;
    io.KeyMap[ImGuiKey_Enter] = keys::enter;
    io.KeyMap[ImGuiKey_Escape] = keys::escape;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}

std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
    for (std::string_view window : {"Top/", "Status/", "Side/", "Work/"})
        if (path.starts_with(window))
            return {window.substr(0, window.size() - 1), path.substr(window.size())};
    return {{}, path};
}

bool matches(const ui::Item& item, std::string_view window, std::string_view label) {
    if (!window.empty() && item.window != window) return false;
    return item.label == label || item.shown() == label;
}

}  // namespace

std::optional<std::filesystem::path> QueuedDialogs::next() {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> QueuedDialogs::open_file(const platform::FileFilter& filter) {
    questions.push_back({Kind::open, filter});
    return next();
}

std::optional<std::filesystem::path> QueuedDialogs::save_file(const platform::FileFilter& filter) {
    questions.push_back({Kind::save, filter});
    return next();
}

std::optional<std::filesystem::path> QueuedDialogs::pick_folder() {
    questions.push_back({Kind::folder, std::nullopt});
    return next();
}

AppServices test_services(const std::filesystem::path& folder) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    AppServices services;
    const std::filesystem::path program = folder / "moxtel";
    services.executable_path =
        [program]() -> tl::expected<std::filesystem::path, platform::SystemError> {
        return program;
    };
    services.wall_clock = [] {
        // 2024-03-05 14:07:09 UTC
        return std::chrono::system_clock::time_point(std::chrono::seconds(1709647629));
    };
    services.bridge.poll_interval = std::chrono::milliseconds(5);
    return services;
}

Harness::Harness(HarnessOptions options)
    : dialogs_(std::make_shared<QueuedDialogs>()),
      // Far from the clock's epoch, so that stepping back in tests stays representable.
      now_(Clock::time_point(std::chrono::hours(1000))) {
    ::setenv("MOXTEL_FUSCRIPT", MOXTEL_STANDIN_HOST, 1);
    ::setenv("MOXTEL_STANDIN_MODE", options.host_mode.c_str(), 1);
    if (options.host_timeline)
        ::setenv("MOXTEL_STANDIN_SNAPSHOT", options.host_timeline->c_str(), 1);
    else
        ::unsetenv("MOXTEL_STANDIN_SNAPSHOT");
    if (options.session_json) {
        auto written = platform::write_file(folder() / "session.json", *options.session_json);
        EXPECT_TRUE(written);
    }

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 820.0f);
    io.DeltaTime = 1.0f / 60.0f;
    map_keys(io);
    ui_context_.fonts = load_builtin_fonts(*io.Fonts);
    ui_context_.recorder = &recorder_;
    io.UserData = &ui_context_;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    AppServices services = test_services(folder());
    services.dialogs = dialogs_;
    // Saves end at the virtual time too.
    services.clock = [this] { return now_; };
    auto state = new_app(std::move(services), now_);
    EXPECT_TRUE(state) << "the worker did not start";
    if (state) state_.emplace(std::move(*state));
}

Harness::~Harness() {
    state_.reset();
    ImGui::DestroyContext();
}

bool Harness::use_window_fonts() {
    window_fonts_ = std::make_unique<FontLibrary>();
    if (!window_fonts_->found()) return false;
    ui::GlyphRequests glyphs;
    ui_context_.fonts = window_fonts_->build(*ImGui::GetIO().Fonts, glyphs);
    return true;
}

void Harness::frame(std::chrono::milliseconds length) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = std::chrono::duration<float>(length).count();
    input_.apply(io);
    ImGui::NewFrame();
    recorder_.items.clear();
    update(*state_, read_frame_input(now_));
    ImGui::Render();
    now_ += length;
}

void Harness::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

bool Harness::step_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        frame();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Harness::wait_idle(std::chrono::milliseconds timeout) {
    return step_until([this] { return !state_->busy; }, timeout);
}

const ui::Item* Harness::find(std::string_view path, std::size_t nth) const {
    const auto [window, label] = split_path(path);
    for (const ui::Item& item : recorder_.items)
        if (matches(item, window, label) && nth-- == 0) return &item;
    return nullptr;
}

std::size_t Harness::count(std::string_view path) const {
    const auto [window, label] = split_path(path);
    std::size_t n = 0;
    for (const ui::Item& item : recorder_.items) n += matches(item, window, label) ? 1 : 0;
    return n;
}

bool Harness::shows(std::string_view text) const {
    for (const ui::Item& item : recorder_.items)
        if (item.kind == ui::ItemKind::text && item.label == text) return true;
    return false;
}

void Harness::click_at(ImVec2 point) {
    input_.add_mouse_position(point.x, point.y);
    frame();
    input_.add_mouse_button(0, true);
    frame();
    input_.add_mouse_button(0, false);
    frame();
}

void Harness::click(std::string_view path, std::size_t nth) {
    if (recorder_.items.empty()) frame();
    const ui::Item* item = find(path, nth);
    ASSERT_NE(item, nullptr) << "no widget " << path << " #" << nth;
    click_at(ImVec2((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f));
}

void Harness::type(std::string_view path, std::string_view text) {
    click(path);
    press_ctrl('A');
    if (text.empty()) {
        queue_key(keys::del, true);
        frame();
        queue_key(keys::del, false);
    } else {
        queue_text(text);
    }
    frame();
}

void Harness::press_ctrl(char key) {
    const int code = static_cast<unsigned char>(key);
    queue_key(keys::left_ctrl, true);
    queue_key(code, true);
    frame();
    queue_key(code, false);
    queue_key(keys::left_ctrl, false);
    // Released for a frame, so that the next press is a press and not a repeat.
    frame();
}

void Harness::press_key(int key) {
    queue_key(key, true);
    frame();
    queue_key(key, false);
    frame();
}

void Harness::scroll_at(ImVec2 point, float wheel) {
    input_.add_mouse_position(point.x, point.y);
    input_.add_wheel(0.0f, wheel);
    frame();
}

void Harness::queue_tap(int key) {
    queue_key(key, true);
    queue_key(key, false);
}

void Harness::queue_text(std::string_view utf8) {
    // The window system sends code points; the toolkit's decoder gives them.
    const std::string text(utf8);
    const char* at = text.c_str();
    const char* const end = at + text.size();
    while (at < end) {
        unsigned int character = 0;
        at += std::max(1, ImTextCharFromUtf8(&character, at, end));
        input_.add_character(character);
    }
}

void Harness::drain_input() {
    while (!input_.empty()) frame();
    frame();
}

std::filesystem::path write_timeline(const std::filesystem::path& folder,
                                     const engine::Snapshot& snapshot) {
    const std::filesystem::path path = folder / "timeline-for-host.json";
    auto written = platform::write_file(path, engine::snapshot_to_json(snapshot));
    EXPECT_TRUE(written);
    return path;
}

}  // namespace moxtel::app::testing
