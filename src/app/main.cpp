// The process entry: one instance per program folder, one window, the toolkit's loop.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <iterator>
#include <string>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state.hpp"
#include "app/fonts.hpp"
#include "app/input_queue.hpp"
#include "app/ui.hpp"
#include "app/update.hpp"
#include "app/window_modifiers.hpp"
#include "bridge/worker.hpp"
#include "platform/exe_dir.hpp"
#include "platform/file_dialogs.hpp"
#include "platform/file_lock.hpp"

namespace {

namespace app = moxtel::app;
namespace platform = moxtel::platform;

constexpr int status_toolkit_failed = 1;
constexpr int status_start_stopped = 101;

std::string last_glfw_error = "the window system did not start";

void remember_glfw_error(int /*code*/, const char* description) {
    if (description != nullptr) last_glfw_error = description;
}

int toolkit_failure() {
    fmt::print(stderr, "Error: {}\n", last_glfw_error);
    return status_toolkit_failed;
}

// The window was asked to close: the application decides. A refused close keeps it open.
bool window_closes(GLFWwindow* window, app::AppState& state) {
    if (glfwWindowShouldClose(window) == GLFW_FALSE) return false;
    if (app::close_requested(state)) return true;
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    return false;
}

app::InputQueue& input_of(GLFWwindow* window) {
    return *static_cast<app::InputQueue*>(glfwGetWindowUserPointer(window));
}

// The modifiers the window system reports with an event are the keyboard's real state, which
// the modifier keys this window saw need not tell: the window system names keys by their place,
// so Caps Lock acting as Ctrl is still Caps Lock here.
void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    app::InputQueue& input = input_of(window);
    // A release clears what its press set, so only a press asks the layout.
    if (action == GLFW_RELEASE) {
        input.add_modifiers_of_release(mods);
        input.add_key(key, key, false);
        return;
    }
    input.add_modifiers(mods);
    const int code = app::layout_key_code(key, glfwGetKeyName(key, scancode));
    if (action == GLFW_REPEAT)
        input.add_key_repeat(key, code);
    else
        input.add_key(key, code, true);
}

// The window system gives a character right after the key press that typed it, from the same
// event, whose modifiers are queued just before; it gives none typed with Ctrl or Alt.
void on_character(GLFWwindow* window, unsigned int character) {
    input_of(window).add_character(character);
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    app::InputQueue& input = input_of(window);
    input.add_modifiers(mods);
    const bool down = action == GLFW_PRESS;
    // A press lands where the pointer is. Its moves alone would miss a pointer that rested
    // there when the window opened or a dialog closed over it.
    if (down) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(window, &x, &y);
        input.add_mouse_position(static_cast<float>(x), static_cast<float>(y));
    }
    input.add_mouse_button(button, down);
}

void on_cursor_position(GLFWwindow* window, double x, double y) {
    input_of(window).add_mouse_position(static_cast<float>(x), static_cast<float>(y));
}

// The wheel's own event reaches the window without the modifiers: they are asked for as it is
// taken.
void on_scroll(GLFWwindow* window, double x, double y) {
    app::InputQueue& input = input_of(window);
    const int mods = app::modifiers_held_now(window);
    if (mods >= 0) input.add_modifiers(mods);
    input.add_wheel(static_cast<float>(x), static_cast<float>(y));
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    ImGui_ImplGlfw_CursorEnterCallback(window, entered);
    if (entered == GLFW_FALSE) input_of(window).add_mouse_position(-FLT_MAX, -FLT_MAX);
}

// Keys, characters, buttons, the pointer and the wheel go through the queue; focus and monitors
// straight to the backend.
void install_input_callbacks(GLFWwindow* window, app::InputQueue& input) {
    glfwSetWindowUserPointer(window, &input);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_character);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetCursorPosCallback(window, on_cursor_position);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetWindowFocusCallback(window, ImGui_ImplGlfw_WindowFocusCallback);
    glfwSetMonitorCallback(ImGui_ImplGlfw_MonitorCallback);
}

// The backend's NewFrame polls the pointer and its buttons; the queue alone changes them, so
// that a click between two frames is seen where it happened.
void new_frame(app::InputQueue& input) {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pointer = io.MousePos;
    bool buttons[IM_ARRAYSIZE(io.MouseDown)];
    std::copy(std::begin(io.MouseDown), std::end(io.MouseDown), buttons);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    io.MousePos = pointer;
    std::copy(std::begin(buttons), std::end(buttons), io.MouseDown);
    input.apply(io);
    ImGui::NewFrame();
}

int run_window() {
    glfwSetErrorCallback(remember_glfw_error);
    if (glfwInit() == GLFW_FALSE) return toolkit_failure();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(1280, 820, "Moxtel by Quillon", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return toolkit_failure();
    }
    glfwSetWindowSizeLimits(window, 900, 600, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is kept between runs
    app::FontLibrary fonts;
    app::ui::GlyphRequests glyphs;
    app::ui::UiContext ui_context;
    ui_context.fonts = fonts.build(*io.Fonts, glyphs);
    if (fonts.found()) ui_context.glyphs = &glyphs;
    io.UserData = &ui_context;
    app::InputQueue input;
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    install_input_callbacks(window, input);
    ImGui_ImplOpenGL3_Init("#version 130");

    app::AppServices services;
    services.dialogs = platform::make_native_file_dialogs();
    auto state = app::new_app(std::move(services), app::Clock::now());
    if (!state) {
        fmt::print(stderr, "{}\n", moxtel::bridge::spawn_failure_text);
        return status_start_stopped;
    }

    const double wait_seconds = std::chrono::duration<double>(app::repaint_interval).count();
    while (!window_closes(window, *state)) {
        new_frame(input);
        app::update(*state, app::read_frame_input(app::Clock::now()));
        ImGui::Render();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(clear.x, clear.y, clear.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        // Characters first drawn in this frame that the atlas lacks: the next frame has them.
        if (fonts.take_requests(glyphs)) {
            ui_context.fonts = fonts.build(*io.Fonts, glyphs);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            continue;
        }
        // Results, autosave and the spinner advance without input; queued input goes on
        // frame by frame without waiting for more.
        if (input.empty())
            glfwWaitEventsTimeout(wait_seconds);
        else
            glfwPollEvents();
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace

int main() {
    auto folder = platform::executable_dir();
    if (!folder) {
        fmt::print(stderr, "Cannot find the program folder: {}\n", folder.error().text());
        return status_start_stopped;
    }
    auto lock = platform::open_lock_file(*folder / "moxtel.lock");
    if (!lock) {
        fmt::print(stderr, "Cannot create app lock: {}\n", lock.error().text());
        return status_start_stopped;
    }
    // Another instance runs from this folder: end quietly.
    if (!platform::try_lock_exclusive(*lock)) return 0;
    return run_window();
}
