// The window system's keys, characters, mouse buttons, pointer moves and wheel turns, kept in
// the order they came and handed to the toolkit frame by frame. The toolkit reads key and
// button state once a frame, so a press and its release between two frames would otherwise
// never be seen, and text keys (Enter, Backspace, arrows) would act before or after the
// characters typed around them. Each frame gets at most one change of each key and button;
// what does not fit waits for the next frame.
//
// A held key repeats only when the window system repeats it (at the desktop's delay and rate):
// the toolkit's own repeat counts the time between two frames as time held, so one long frame
// (an atlas build, a long save) would turn an ordinary press into a repeat.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include <imgui.h>

namespace moxtel::app {

// The window system's key codes the queue needs (they index the toolkit's key array).
namespace key_code {
inline constexpr int space = 32;
inline constexpr int escape = 256;
inline constexpr int enter = 257;
inline constexpr int tab = 258;
inline constexpr int backspace = 259;
inline constexpr int insert = 260;
inline constexpr int del = 261;
inline constexpr int right = 262;
inline constexpr int left = 263;
inline constexpr int down = 264;
inline constexpr int up = 265;
inline constexpr int page_up = 266;
inline constexpr int page_down = 267;
inline constexpr int home = 268;
inline constexpr int end = 269;
inline constexpr int keypad_enter = 335;
inline constexpr int left_shift = 340;
inline constexpr int left_ctrl = 341;
inline constexpr int left_alt = 342;
inline constexpr int left_super = 343;
inline constexpr int right_shift = 344;
inline constexpr int right_ctrl = 345;
inline constexpr int right_alt = 346;
inline constexpr int right_super = 347;
}  // namespace key_code

// The code a key has in the toolkit's key array: the letter the keyboard layout puts on it
// ('A'..'Z') when its name is one ASCII letter; the code of its ASCII sign when it has one and
// sits where the US layout has a letter (Dvorak's ";" on the US Z key), so that punctuation is
// never a letter shortcut; else its own code (a US key position). So Ctrl+Z is the key that
// types z, on any Latin layout; other scripts keep the US positions. `key_name` is the window
// system's name of the key, or null.
[[nodiscard]] int layout_key_code(int key, const char* key_name);

class InputQueue {
  public:
    // A press or release of the physical `key`, which the toolkit knows as `code`. A release
    // clears whatever its key's press set, whatever code it is given.
    void add_key(int key, int code, bool down);
    // The window system repeats the held `key`: the toolkit sees it pressed anew.
    void add_key_repeat(int key);
    void add_character(std::uint32_t character);
    void add_mouse_button(int button, bool down);
    // The pointer in window coordinates; -FLT_MAX when it left the window.
    void add_mouse_position(float x, float y);
    // A turn of the wheel, horizontal and vertical, where the pointer is by then.
    void add_wheel(float x, float y);

    // Hands one frame's events to the toolkit's input state, before its NewFrame, and turns the
    // toolkit's own key repeat off. Keys, buttons, the pointer and the wheel are changed only by
    // events: other writers of `io` are left be.
    void apply(ImGuiIO& io);
    [[nodiscard]] bool empty() const { return events_.empty(); }

  private:
    enum class Kind : std::uint8_t {
        key,
        key_repeat,
        character,
        mouse_button,
        mouse_position,
        wheel
    };
    struct Event {
        Kind kind;
        bool down;
        int code;         // key code, mouse button or character
        ImVec2 position;  // of the pointer, or the wheel's turn
    };

    std::deque<Event> events_;
    // The code each physical key's press gave, -1 for keys not held.
    std::array<int, 512> pressed_as_ = [] {
        std::array<int, 512> none{};
        none.fill(-1);
        return none;
    }();
};

}  // namespace moxtel::app
