#include "app/input_queue.hpp"

#include <bitset>
#include <cfloat>
#include <cstring>
#include <string_view>

#include "engine/text/unicode.hpp"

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
    bool modifiers = false;
};

// Each modifier with its bit in the window system's reports and its two keys.
struct ModifierKind {
    int bit;
    int left;
    int right;
};
constexpr ModifierKind modifier_kinds[] = {
    {modifier::ctrl, key_code::left_ctrl, key_code::right_ctrl},
    {modifier::shift, key_code::left_shift, key_code::right_shift},
    {modifier::alt, key_code::left_alt, key_code::right_alt},
    {modifier::super, key_code::left_super, key_code::right_super},
};

bool is_letter_position(int key) {
    return key >= 'A' && key <= 'Z';
}

}  // namespace

int layout_key_code(int key, const char* key_name) {
    if (key_name == nullptr || key_name[0] == '\0') return key;
    const std::string_view name(key_name, std::strlen(key_name));
    std::size_t end = 0;
    const char32_t symbol = engine::unicode::decode_utf8(name, end);
    if (end != name.size()) return key;
    if (symbol >= 'a' && symbol <= 'z') return static_cast<int>(symbol - 'a' + 'A');
    if (symbol >= 'A' && symbol <= 'Z') return static_cast<int>(symbol);
    if (!is_letter_position(key)) return key;
    // A sign on a US letter key is filed under the sign's own code, which is no letter's.
    if (symbol < 0x80) return static_cast<int>(symbol);
    if (engine::unicode::is_non_latin_letter(symbol)) return key;
    return key_code::world_1;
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

void InputQueue::add_key_repeat(int key, int code) {
    if (key < 0 || key >= key_count) return;
    const int pressed = pressed_as_[static_cast<std::size_t>(key)];
    if (pressed < 0) {
        add_key(key, code, true);
        return;
    }
    if (!is_modifier(pressed)) events_.push_back({Kind::key_repeat, true, pressed, {}});
}

void InputQueue::add_modifiers(int modifiers) {
    release_modifiers_up(modifiers);
    for (const ModifierKind& kind : modifier_kinds) {
        if ((modifiers & kind.bit) == 0 || held(kind.left) || held(kind.right)) continue;
        // Held by a key the window system names otherwise (Caps Lock acting as Ctrl, Ctrl on
        // the Alt key), or since before the window had the keyboard: the left key stands in for
        // it until an event reports it up.
        add_key(kind.left, kind.left, true);
    }
}

void InputQueue::add_modifiers_of_release(int modifiers) {
    release_modifiers_up(modifiers);
}

void InputQueue::release_modifiers_up(int modifiers) {
    for (const ModifierKind& kind : modifier_kinds) {
        if ((modifiers & kind.bit) != 0) continue;
        for (const int key : {kind.left, kind.right})
            if (held(key)) add_key(key, key, false);
    }
}

bool InputQueue::held(int key) const {
    return pressed_as_[static_cast<std::size_t>(key)] >= 0;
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
                    (text_key && frame.characters) ||
                    (modifier && (frame.key_pressed || frame.wheel)))
                    return;
                held = event.down;
                frame.keys.set(static_cast<std::size_t>(event.code));
                frame.any_key = true;
                frame.key_pressed = frame.key_pressed || (event.down && !modifier);
                frame.text_key = frame.text_key || text_key;
                frame.modifiers = frame.modifiers || modifier;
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
                // The wheel scrolls with the modifiers held as it turns: Shift turns it
                // sideways, so a change of them and a turn take separate frames.
                if (frame.buttons.any() || frame.modifiers) return;
                io.MouseWheelH += event.position.x;
                io.MouseWheel += event.position.y;
                frame.wheel = true;
                break;
        }
    }
}

}  // namespace moxtel::app
