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
// A key of the layout's own beyond the US keys: where a layout puts a letter beyond ASCII or a
// sign on a US letter key, that key is filed here, never under a letter.
inline constexpr int world_1 = 161;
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

// The modifiers the window system reports held with each event (its own bit values).
namespace modifier {
inline constexpr int shift = 0x1;
inline constexpr int ctrl = 0x2;
inline constexpr int alt = 0x4;
inline constexpr int super = 0x8;
}  // namespace modifier

// The code a key has in the toolkit's key array: the letter the keyboard layout puts on it
// ('A'..'Z') when its name is one ASCII letter, so Ctrl+Z is the key that types z on any Latin
// layout. A key on a US letter position whose name is anything else is no letter shortcut: an
// ASCII sign gives the sign's own code (Dvorak's ";" on the US Z key), a Latin letter beyond
// ASCII or another sign gives world_1 (bépo's "à" on the US Z key). Only letters of other
// scripts (Cyrillic, Greek…) keep the US positions, and keys off the letter positions keep
// their own code. `key_name` is the window system's name of the key (UTF-8), or null.
[[nodiscard]] int layout_key_code(int key, const char* key_name);

class InputQueue {
  public:
    // A press or release of the physical `key`, which the toolkit knows as `code`. A release
    // clears whatever its key's press set, whatever code it is given.
    void add_key(int key, int code, bool down);
    // The window system repeats the held `key`: the toolkit sees it pressed anew. A key not held
    // here was let go where this window did not see it (another program held the keyboard), so
    // the window system's "repeat" is a fresh press, of `code`.
    void add_key_repeat(int key, int code);
    // The modifiers the window system reports held with its next key press, button or wheel
    // event: the keyboard's real state, which the keys this window saw need not tell. One
    // reported up was let go while another program held the keyboard (a window switcher, a
    // screenshot tool); one reported held sits on a key the window system names otherwise
    // (Caps Lock acting as Ctrl, Ctrl swapped onto Alt or Super), or was pressed before the
    // window had the keyboard. Each is released or pressed before that event.
    void add_modifiers(int modifiers);
    // The modifiers reported with a key release. They are as they were before it, so a modifier
    // key's own release still reports that modifier held: only those reported up are released.
    void add_modifiers_of_release(int modifiers);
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

    void release_modifiers_up(int modifiers);
    [[nodiscard]] bool held(int key) const;

    std::deque<Event> events_;
    // The code each physical key's press gave, -1 for keys not held.
    std::array<int, 512> pressed_as_ = [] {
        std::array<int, 512> none{};
        none.fill(-1);
        return none;
    }();
};

}  // namespace moxtel::app
