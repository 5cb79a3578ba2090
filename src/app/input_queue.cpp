#include "app/input_queue.hpp"

#include <bitset>
#include <cfloat>

namespace moxtel::app {

namespace {

constexpr int key_count = static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool));
constexpr int button_count = static_cast<int>(sizeof(ImGuiIO::MouseDown) / sizeof(bool));

bool is_command_modifier(int code) {
    using namespace key_code;
    return code == left_ctrl || code == right_ctrl || code == left_alt || code == right_alt ||
           code == left_super || code == right_super;
}

bool is_modifier(int code) {
    return is_command_modifier(code) || code == key_code::left_shift ||
           code == key_code::right_shift;
}

// Whether the event acts on text, so that characters typed before and after it must stay on
// their side of it: the editing keys (Enter, Backspace, arrows…), any key pressed while Ctrl,
// Alt or Super is held (Ctrl+A, Ctrl+V), and those modifiers themselves, which decide whether
// a character is typed at all.
bool acts_on_text(int code, bool down, const ImGuiIO& io) {
    if (is_command_modifier(code)) return true;
    if (!down) return false;
    if ((code >= key_code::escape && code <= key_code::end) || code == key_code::keypad_enter)
        return true;
    return io.KeyCtrl || io.KeyAlt || io.KeySuper;
}

void update_modifiers(ImGuiIO& io) {
    using namespace key_code;
    io.KeyCtrl = io.KeysDown[left_ctrl] || io.KeysDown[right_ctrl];
    io.KeyShift = io.KeysDown[left_shift] || io.KeysDown[right_shift];
    io.KeyAlt = io.KeysDown[left_alt] || io.KeysDown[right_alt];
    io.KeySuper = io.KeysDown[left_super] || io.KeysDown[right_super];
}

// What one frame has been given so far.
struct FrameChanges {
    std::bitset<key_count> keys;
    std::bitset<button_count> buttons;
    bool any_key = false;
    bool key_pressed = false;  // a key other than a modifier
    bool text_key = false;
    bool characters = false;
    bool wheel = false;
};

bool is_letter_position(int key) {
    return key >= 'A' && key <= 'Z';
}

}  // namespace

int layout_key_code(int key, const char* key_name) {
    if (key_name == nullptr || key_name[0] == '\0' || key_name[1] != '\0') return key;
    const char letter = key_name[0];
    if (letter >= 'a' && letter <= 'z') return letter - 'a' + 'A';
    if (letter >= 'A' && letter <= 'Z') return letter;
    // A sign on a US letter key is filed under the sign's own code, which is no letter's.
    if (static_cast<unsigned char>(letter) < 0x80 && is_letter_position(key)) return letter;
    return key;
}

void InputQueue::add_key(int key, int code, bool down) {
    if (key < 0 || key >= key_count) return;
    if (down) {
        if (code < 0 || code >= key_count) return;
        pressed_as_[static_cast<std::size_t>(key)] = code;
    } else {
        int& pressed = pressed_as_[static_cast<std::size_t>(key)];
        if (pressed >= 0) code = pressed;
        pressed = -1;
        if (code < 0 || code >= key_count) return;
    }
    events_.push_back({Kind::key, down, code, {}});
}

void InputQueue::add_key_repeat(int key) {
    if (key < 0 || key >= key_count) return;
    const int code = pressed_as_[static_cast<std::size_t>(key)];
    if (code >= 0 && !is_modifier(code)) events_.push_back({Kind::key_repeat, true, code, {}});
}

void InputQueue::add_character(std::uint32_t character) {
    events_.push_back({Kind::character, false, static_cast<int>(character), {}});
}

void InputQueue::add_mouse_button(int button, bool down) {
    if (button < 0 || button >= button_count) return;
    events_.push_back({Kind::mouse_button, down, button, {}});
}

void InputQueue::add_mouse_position(float x, float y) {
    events_.push_back({Kind::mouse_position, false, 0, ImVec2(x, y)});
}

void InputQueue::add_wheel(float x, float y) {
    events_.push_back({Kind::wheel, false, 0, ImVec2(x, y)});
}

void InputQueue::apply(ImGuiIO& io) {
    // Repeats come from the window system alone (add_key_repeat).
    io.KeyRepeatDelay = FLT_MAX;
    FrameChanges frame;
    for (; !events_.empty(); events_.pop_front()) {
        const Event& event = events_.front();
        switch (event.kind) {
            case Kind::key: {
                bool& held = io.KeysDown[event.code];
                if (held == event.down) break;
                const bool text_key = acts_on_text(event.code, event.down, io);
                const bool modifier = is_modifier(event.code);
                // A key pressed with Ctrl is seen with Ctrl, however soon Ctrl is let go.
                if (frame.keys[static_cast<std::size_t>(event.code)] || frame.buttons.any() ||
                    (text_key && frame.characters) || (modifier && frame.key_pressed))
                    return;
                held = event.down;
                frame.keys.set(static_cast<std::size_t>(event.code));
                frame.any_key = true;
                frame.key_pressed = frame.key_pressed || (event.down && !modifier);
                frame.text_key = frame.text_key || text_key;
                if (modifier) update_modifiers(io);
                break;
            }
            case Kind::key_repeat: {
                // Only a key still held repeats.
                if (!io.KeysDown[event.code]) break;
                const bool text_key = acts_on_text(event.code, true, io);
                if (frame.keys[static_cast<std::size_t>(event.code)] || frame.buttons.any() ||
                    (text_key && frame.characters))
                    return;
                // The toolkit's NewFrame takes a held key of no duration for a fresh press.
                io.KeysDownDuration[event.code] = -1.0f;
                frame.keys.set(static_cast<std::size_t>(event.code));
                frame.any_key = true;
                frame.key_pressed = true;
                frame.text_key = frame.text_key || text_key;
                break;
            }
            case Kind::character:
                if (frame.text_key || frame.buttons.any()) return;
                io.AddInputCharacter(static_cast<unsigned int>(event.code));
                frame.characters = true;
                break;
            case Kind::mouse_button: {
                bool& held = io.MouseDown[event.code];
                if (held == event.down) break;
                // A click and the typing around it happen in separate frames.
                if (frame.buttons[static_cast<std::size_t>(event.code)] || frame.any_key ||
                    frame.characters || frame.wheel)
                    return;
                held = event.down;
                frame.buttons.set(static_cast<std::size_t>(event.code));
                break;
            }
            case Kind::mouse_position:
                // A press, a release or a turn of the wheel happens where the pointer was at
                // that moment.
                if (frame.buttons.any() || frame.wheel) return;
                io.MousePos = event.position;
                break;
            case Kind::wheel:
                if (frame.buttons.any()) return;
                io.MouseWheelH += event.position.x;
                io.MouseWheel += event.position.y;
                frame.wheel = true;
                break;
        }
    }
}

}  // namespace moxtel::app
