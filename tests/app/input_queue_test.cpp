#include "app/input_queue.hpp"

#include <cfloat>
#include <charconv>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/update.hpp"
#include "harness.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;

TEST(InputQueue, LayoutKeyCodeIsTheLetterOnTheKey) {
    constexpr int key_y = 'Y';
    constexpr int key_z = 'Z';
    constexpr int key_w = 'W';
    constexpr int key_m = 'M';
    constexpr int key_semicolon = 59;
    constexpr int key_minus = 45;
    constexpr int key_slash = 47;
    constexpr int keypad_1 = 321;
    const struct {
        int key;
        const char* name;
        int code;
    } cases[] = {
        {key_y, "y", 'Y'},                            // US
        {key_y, "z", 'Z'},                            // German: the US Y position types z
        {key_z, "y", 'Y'},                            //
        {key_w, "z", 'Z'},                            // AZERTY: the US W position types z
        {key_semicolon, "m", 'M'},                    // AZERTY: a letter off the US letter keys
        {key_m, ",", ','},                            // AZERTY: a sign on a US letter key
        {key_z, ";", ';'},                            // Dvorak: is no letter shortcut
        {key_slash, "z", 'Z'},                        // Dvorak: z off the US letter keys
        {key_minus, "[", key_minus},                  // a sign off the letter keys stays put
        {key_minus, "ß", key_minus},                  // a letter beyond ASCII off the letter keys
        {key_z, "à", key_code::world_1},              // bépo: a Latin letter on a US letter key
        {'X', "ö", key_code::world_1},                // Turkish F
        {'Q', "ı", key_code::world_1},                //
        {'E', "€", key_code::world_1},                // a sign beyond ASCII on a letter key
        {key_z, "я", key_z},                          // Cyrillic keeps the US positions
        {'Q', "ς", 'Q'},                              // so does Greek
        {key_y, "Z", 'Z'},                            // a capital name
        {keypad_1, "1", keypad_1},                    //
        {key_code::enter, nullptr, key_code::enter},  // keys without a name
        {key_y, "", key_y},                           //
        {key_y, "zz", key_y},                         //
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout_key_code(c.key, c.name), c.code)
            << c.key << " named " << (c.name != nullptr ? c.name : "(none)");
}

// A script of events, one token each: 'text' (its characters), @x,y or @out (the pointer),
// =ctrl,shift or = (the modifiers the window system reports held with the next press, click or
// turn of the wheel, none for a bare =; ^ctrl or ^ those reported with a key release),
// w-1 (the wheel), m0+ / m0- (a button), name+ / name- / name* (a key pressed, released or
// repeated by the window system: a letter or one of the names below), and P>C+ / P>C- (the
// physical key P, a letter or a number, pressed as the letter C). A | ends what arrives
// before a frame.
struct Named {
    std::string_view name;
    int code;
};
constexpr Named key_names[] = {
    {"ctrl", key_code::left_ctrl},   {"rctrl", key_code::right_ctrl},
    {"shift", key_code::left_shift}, {"alt", key_code::right_alt},
    {"lalt", key_code::left_alt},    {"super", key_code::left_super},
    {"enter", key_code::enter},      {"bs", key_code::backspace},
    {"del", key_code::del},          {"left", key_code::left},
    {"tab", key_code::tab},          {"caps", 280},  // Caps Lock, whatever it acts as
};

int code_of(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return name[0];
    for (const Named& named : key_names)
        if (named.name == name) return named.code;
    int number = -1;
    std::from_chars(name.data(), name.data() + name.size(), number);
    return number;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

void queue_script(InputQueue& queue, std::string_view script) {
    for (std::string_view token : split(script, ' ')) {
        if (token.empty()) continue;
        if (token.starts_with('\'')) {
            for (char c : token.substr(1, token.size() - 2))
                queue.add_character(static_cast<unsigned char>(c));
        } else if (token.starts_with('=') || token.starts_with('^')) {
            int held = 0;
            for (std::string_view name : split(token.substr(1), ','))
                held |= name == "ctrl"    ? modifier::ctrl
                        : name == "shift" ? modifier::shift
                        : name == "alt"   ? modifier::alt
                                          : 0;
            if (token.starts_with('='))
                queue.add_modifiers(held);
            else
                queue.add_modifiers_of_release(held);
        } else if (token == "@out") {
            queue.add_mouse_position(-FLT_MAX, -FLT_MAX);
        } else if (token.starts_with('w')) {
            int turn = 0;
            std::from_chars(token.data() + 1, token.data() + token.size(), turn);
            queue.add_wheel(0.0f, static_cast<float>(turn));
        } else if (token.back() == '*') {
            token.remove_suffix(1);
            const std::size_t arrow = token.find('>');
            const int key = code_of(token.substr(0, arrow));
            queue.add_key_repeat(
                key, arrow == std::string_view::npos ? key : code_of(token.substr(arrow + 1)));
        } else if (token.starts_with('@')) {
            const std::size_t comma = token.find(',');
            int x = 0;
            int y = 0;
            std::from_chars(token.data() + 1, token.data() + comma, x);
            std::from_chars(token.data() + comma + 1, token.data() + token.size(), y);
            queue.add_mouse_position(static_cast<float>(x), static_cast<float>(y));
        } else {
            const bool down = token.back() == '+';
            token.remove_suffix(1);
            if (token.starts_with('m')) {
                queue.add_mouse_button(token[1] - '0', down);
                continue;
            }
            const std::size_t arrow = token.find('>');
            const int key = code_of(token.substr(0, arrow));
            const int code =
                arrow == std::string_view::npos ? key : code_of(token.substr(arrow + 1));
            queue.add_key(key, code, down);
        }
    }
}

// What the toolkit sees in one frame: modifiers, keys held (with * when repeated in the
// frame), characters given in the frame, the pointer, the wheel and the buttons held. It
// then times the keys as the toolkit's frame would.
std::string seen(ImGuiIO& io) {
    std::vector<std::string> parts;
    if (io.KeyCtrl) parts.emplace_back("ctrl");
    if (io.KeyShift) parts.emplace_back("shift");
    if (io.KeyAlt) parts.emplace_back("alt");
    if (io.KeySuper) parts.emplace_back("super");
    for (int code = 0; code < key_code::left_shift; ++code) {
        const bool repeated = io.KeysDown[code] && io.KeysDownDurationPrev[code] >= 0.0f &&
                              io.KeysDownDuration[code] < 0.0f;
        io.KeysDownDurationPrev[code] = io.KeysDownDuration[code] = io.KeysDown[code] ? 0 : -1;
        if (!io.KeysDown[code]) continue;
        std::string name;
        if (code >= 'A' && code <= 'Z')
            name.assign(1, static_cast<char>(code));
        else
            for (const Named& named : key_names)
                if (named.code == code) name = named.name;
        parts.push_back(name + (repeated ? "*" : ""));
    }
    if (!io.InputQueueCharacters.empty()) {
        std::string text;
        for (ImWchar c : io.InputQueueCharacters) text += static_cast<char>(c);
        parts.push_back("'" + text + "'");
        io.InputQueueCharacters.resize(0);
    }
    if (io.MousePos.x > -FLT_MAX)
        parts.push_back(fmt::format("@{},{}", io.MousePos.x, io.MousePos.y));
    if (io.MouseWheel != 0.0f) parts.push_back(fmt::format("w{}", io.MouseWheel));
    io.MouseWheel = 0.0f;
    for (int button = 0; button < 5; ++button)
        if (io.MouseDown[button]) parts.push_back(fmt::format("m{}", button));
    return fmt::format("{}", fmt::join(parts, " "));
}

TEST(InputQueue, EachFrameGetsAtMostOneChangeOfAKeyOrButtonInOrder) {
    const struct {
        const char* name;
        const char* script;
        std::vector<std::string> frames;
    } cases[] = {
        {"a tap between two frames is seen", "ctrl+ S+ S- ctrl-", {"ctrl S", ""}},
        {"a key pressed with Ctrl is seen with it", "ctrl+ | S+ ctrl- S-", {"ctrl", "ctrl S", ""}},
        {"each change of one key takes a frame", "Z+ Z- Z+ Z-", {"Z", "", "Z", ""}},
        {"line breaks stay between the characters typed around them",
         "'ab' enter+ enter- 'cd' enter+ enter- 'e'",
         {"'ab'", "enter", "'cd'", "enter", "'e'"}},
        {"editing keys act between the characters",
         "'ab' left+ left- bs+ bs- del+ del- tab+ tab- 'x'",
         {"'ab'", "left", "bs", "del", "tab", "'x'"}},
        {"letter keys share a frame with characters",
         "S+ 's' S- T+ 't' T-",
         {"S 's'", "T 't'", ""}},
        {"characters typed before Ctrl are typed without it",
         "'a' ctrl+ A+ A- ctrl- 'b'",
         {"'a'", "ctrl A", "", "'b'"}},
        {"Shift does not split typing", "shift+ 'A' S+ 'S' shift-", {"shift S 'AS'", "S"}},
        {"AltGr characters follow the AltGr key", "alt+ Q+ '@' Q- alt-", {"alt Q", "alt '@'", ""}},
        {"a click happens where the pointer was",
         "@10,20 m0+ m0- @30,40 m0+ m0-",
         {"@10,20 m0", "@10,20", "@30,40 m0", "@30,40"}},
        {"clicks and typing take separate frames",
         "@5,5 m0+ m0- 'a' m1+ @out",
         {"@5,5 m0", "@5,5", "'a' @5,5", "@5,5 m1", "m1"}},
        {"a release clears what its press set", "ctrl+ Y>Z+ Y>Y- ctrl-", {"ctrl Z", ""}},
        {"two keys with one letter leave none held", "M>M+ 59>M+ M>M- 59>M-", {"M", ""}},
        {"each repeat is one more press", "bs+ bs* bs* bs-", {"bs", "bs*", "bs*", ""}},
        {"a repeat stays between the characters around it",
         "'a' bs+ bs* 'b' bs-",
         {"'a'", "bs", "bs*", "'b'"}},
        {"a repeat after the release is a new press: the window system still held the key",
         "bs+ bs- bs*",
         {"bs", "", "bs"}},
        {"a repeat of the letter keeps the layout's letter",
         "ctrl+ Z>Y+ Z* | Z>Y- ctrl-",
         {"ctrl Y", "ctrl Y*", ""}},
        {"the wheel turns where the pointer was",
         "@10,20 w-1 @30,40 w2",
         {"@10,20 w-1", "@30,40 w2"}},
        {"the wheel and a click take separate frames",
         "@5,5 m0+ w-1 m0- w1",
         {"@5,5 m0", "@5,5 w-1 m0", "@5,5", "@5,5 w1"}},
        {"the wheel turns with the modifiers held as it turns",
         "w-1 ctrl+ w1 ctrl- shift+ w2 shift-",
         {"w-1", "ctrl", "ctrl w1", "shift", "shift w2", ""}},
        {"a Ctrl let go while another program held the keyboard is dropped at the next key",
         "ctrl+ | =shift Z+ Z-",
         {"ctrl", "shift Z", "shift"}},
        {"a modifier reported held stays held", "ctrl+ | =ctrl Z+ Z-", {"ctrl", "ctrl Z", "ctrl"}},
        {"a stale Shift is dropped when Ctrl goes down",
         "shift+ | = ctrl+ | =ctrl V+ V- ctrl-",
         {"shift", "ctrl", "ctrl V", ""}},
        {"a press reported as a repeat, after a release this window never saw, is a press",
         "ctrl+ | = ctrl* =ctrl S+ S- ctrl-",
         {"ctrl", "", "ctrl S", ""}},
        {"a stale Alt is dropped before a character", "alt+ | = 'a'", {"alt", "", "'a'"}},
        {"a stale Ctrl is dropped before a click", "ctrl+ | = m0+ m0-", {"ctrl", "", "m0", ""}},
        {"Caps Lock acting as Ctrl: keys reported with Ctrl are seen with it, until one is not",
         "caps+ | =ctrl A+ ^ctrl A- | ^ctrl caps- | = X+ 'x' ^ X-",
         {"caps", "ctrl A caps", "ctrl", "X", "'x'"}},
        {"Ctrl held since before the window had the keyboard",
         "=ctrl Z+ ^ctrl Z-",
         {"ctrl Z", "ctrl"}},
        {"Ctrl on the left Alt key", "lalt+ | =ctrl Z+ ^ctrl Z-", {"alt", "ctrl Z", "ctrl"}},
        {"Ctrl on the left Super key", "super+ | =ctrl S+ ^ctrl S-", {"super", "ctrl S", "ctrl"}},
        {"the release of a Ctrl key never seen pressed presses no Ctrl",
         "^ctrl rctrl- 'a'",
         {"'a'"}},
        {"a click with Ctrl held since before the window had the keyboard",
         "=ctrl m0+ =ctrl m0-",
         {"ctrl", "ctrl m0", "ctrl"}},
        {"the wheel turns with a Shift held since before the window had the keyboard",
         "=shift w-1",
         {"shift", "shift w-1"}},
        {"the wheel turns without a Shift let go elsewhere",
         "shift+ | = w-1",
         {"shift", "", "w-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiIO io;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        InputQueue queue;
        const std::vector<std::string_view> arrivals = split(c.script, '|');
        std::size_t arrived = 0;
        std::vector<std::string> frames;
        while ((arrived < arrivals.size() || !queue.empty()) && frames.size() < 20) {
            if (arrived < arrivals.size()) queue_script(queue, arrivals[arrived++]);
            queue.apply(io);
            frames.push_back(seen(io));
        }
        EXPECT_EQ(frames, c.frames);
    }
}

// A bare toolkit frame with the queue applied before it, as the shell does.
class ToolkitFrames {
  public:
    ToolkitFrames() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(640.0f, 480.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~ToolkitFrames() { ImGui::DestroyContext(); }
    ToolkitFrames(const ToolkitFrames&) = delete;
    ToolkitFrames& operator=(const ToolkitFrames&) = delete;

    bool frame(InputQueue& queue, const std::function<bool()>& read) {
        queue.apply(ImGui::GetIO());
        ImGui::NewFrame();
        const bool value = read();
        ImGui::EndFrame();
        return value;
    }
};

TEST(InputQueue, ShortcutsActOnATapBetweenTwoFramesOnTheLayoutsLetter) {
    constexpr int key_y = 'Y';
    constexpr int key_z = 'Z';
    const struct {
        const char* name;
        int key;
        const char* key_name;
        bool (*shortcut)();
        bool acts;
    } cases[] = {
        {"Ctrl+S", 'S', "s", save_shortcut_pressed, true},
        {"Ctrl+Z", key_z, "z", undo_shortcut_pressed, true},
        {"German Ctrl+Z, on the US Y key", key_y, "z", undo_shortcut_pressed, true},
        {"German Ctrl+Y, on the US Z key", key_z, "y", undo_shortcut_pressed, false},
        {"Russian Ctrl+Я, on the US Z key", key_z, "я", undo_shortcut_pressed, true},
        {"Greek Ctrl+Ζ, on the US Z key", key_z, "ζ", undo_shortcut_pressed, true},
        {"bépo Ctrl+À, on the US Z key", key_z, "à", undo_shortcut_pressed, false},
        {"Dvorak Ctrl+;, on the US Z key", key_z, ";", undo_shortcut_pressed, false},
        {"Dvorak Ctrl+Z, on the US / key", '/', "z", undo_shortcut_pressed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolkitFrames toolkit;
        InputQueue queue;
        const int code = layout_key_code(c.key, c.key_name);
        queue.add_key(key_code::left_ctrl, key_code::left_ctrl, true);
        queue.add_key(c.key, code, true);
        queue.add_key(c.key, code, false);
        queue.add_key(key_code::left_ctrl, key_code::left_ctrl, false);
        EXPECT_EQ(toolkit.frame(queue, c.shortcut), c.acts);
        EXPECT_FALSE(toolkit.frame(queue, c.shortcut));
        EXPECT_TRUE(queue.empty());
    }
}

// Ctrl is what the window system reports with the key's press, whichever key holds it and
// whenever it went down.
TEST(InputQueue, ShortcutsActWithTheCtrlTheWindowSystemReports) {
    const struct {
        const char* name;
        const char* script;
        bool (*shortcut)();
        int acts;  // in how many frames
    } cases[] = {
        {"Caps Lock acting as Ctrl, Z", "caps+ =ctrl Z+ ^ctrl Z- ^ctrl caps-",
         undo_shortcut_pressed, 1},
        {"Caps Lock acting as Ctrl, S", "caps+ =ctrl S+ ^ctrl S- ^ctrl caps-",
         save_shortcut_pressed, 1},
        {"Ctrl on the left Alt key", "lalt+ | =ctrl Z+ ^ctrl Z- ^ctrl lalt-", undo_shortcut_pressed,
         1},
        {"Ctrl on the left Super key", "super+ | =ctrl S+ ^ctrl S- ^ctrl super-",
         save_shortcut_pressed, 1},
        {"Ctrl held since before the window had the keyboard", "=ctrl Z+ ^ctrl Z-",
         undo_shortcut_pressed, 1},
        {"Alt on the left Ctrl key", "ctrl+ | =alt Z+ ^alt Z- ^alt ctrl-", undo_shortcut_pressed,
         0},
        {"Ctrl let go while another program held the keyboard", "ctrl+ | = S+ ^ S-",
         save_shortcut_pressed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolkitFrames toolkit;
        InputQueue queue;
        int acted = 0;
        for (std::string_view arrival : split(c.script, '|')) {
            queue_script(queue, arrival);
            do acted += toolkit.frame(queue, c.shortcut) ? 1 : 0;
            while (!queue.empty());
        }
        EXPECT_EQ(acted, c.acts);
    }
}

// "hello", then Caps Lock acting as Ctrl with A, then X: the X replaces the text.
TEST(InputQueue, CapsLockActingAsCtrlSelectsAllOfAField) {
    Harness h;
    h.click("Work/##transcript_filter");
    h.queue_text("hello");
    h.drain_input();
    queue_script(h.input(), "caps+ =ctrl A+ ^ctrl A- ^ctrl caps- = X+ 'X' ^ X-");
    h.drain_input();
    EXPECT_EQ(h.state().transcript_filter, "X");
}

TEST(InputQueue, ACtrlSTapBeforeOneFrameSaves) {
    Harness h;
    const std::filesystem::path session = h.folder() / "session.json";
    h.frame();
    ASSERT_FALSE(std::filesystem::exists(session));
    h.queue_key(testing::keys::left_ctrl, true);
    h.queue_tap('S');
    h.queue_key(testing::keys::left_ctrl, false);
    h.frame();
    EXPECT_TRUE(std::filesystem::exists(session));
}

TEST(InputQueue, KeysTypedBetweenTwoFramesEditTheMultiLineFieldInPlace) {
    Harness h;
    AppState& state = h.state();
    h.click("Side/◇  AI selections");
    h.click("Work/##ai_input");
    const auto ctrl_tap = [&h](char letter) {
        h.queue_key(testing::keys::left_ctrl, true);
        h.queue_tap(letter);
        h.queue_key(testing::keys::left_ctrl, false);
    };

    h.queue_text("TITLE: Boatz");
    h.queue_tap(testing::keys::backspace);
    h.queue_text("s");
    h.queue_tap(testing::keys::enter);
    h.queue_text("START: forty boats");
    h.queue_tap(testing::keys::enter);
    h.queue_text("END: across the dexcks");
    h.queue_tap(testing::keys::left);
    h.queue_tap(testing::keys::left);
    h.queue_tap(testing::keys::left);
    h.queue_tap(testing::keys::backspace);
    h.queue_tap(testing::keys::end);
    h.queue_text("!");
    h.queue_tap(testing::keys::backspace);
    h.drain_input();
    const std::string typed = "TITLE: Boats\nSTART: forty boats\nEND: across the decks";
    EXPECT_EQ(state.ai_input, typed);

    ctrl_tap('A');
    ctrl_tap('C');
    h.queue_tap(testing::keys::del);
    ctrl_tap('V');
    h.queue_tap(testing::keys::enter);
    ctrl_tap('V');
    h.drain_input();
    EXPECT_EQ(state.ai_input, typed + "\n" + typed);
}

// Time away from the frames (an atlas build, a long save or find) never turns a held key into
// a repeat: one press acts once, however long the frames while the key is down. A repeat of
// the window system acts once more.
TEST(InputQueue, AHeldKeyActsOnceHoweverLongTheFrames) {
    namespace keys = testing::keys;
    const auto in_ai_box = [](std::string_view text, int then_key = 0) {
        return [text = std::string(text), then_key](Harness& h) {
            h.click("Side/◇  AI selections");
            h.click("Work/##ai_input");
            h.queue_text(text);
            h.drain_input();
            if (then_key != 0) h.press_key(then_key);
        };
    };
    const auto ai_text_then_mark = [](Harness& h) {
        h.queue_text("|");
        h.drain_input();
        return h.state().ai_input;
    };
    const auto undo_copies = [](Harness& h) { return std::to_string(h.state().undo_stack.size()); };
    struct Case {
        const char* name;
        std::function<void(Harness&)> setup;
        std::vector<int> held;
        std::function<void(Harness&)> after_press;
        std::function<std::string(Harness&)> observe;
        std::string once;
        std::string repeated;
    };
    const Case cases[] = {
        {"Backspace", in_ai_box("abc"), {keys::backspace}, {}, ai_text_then_mark, "ab|", "a|"},
        {"Delete", in_ai_box("abc", keys::home), {keys::del}, {}, ai_text_then_mark, "|bc", "|c"},
        {"Left", in_ai_box("abc"), {keys::left}, {}, ai_text_then_mark, "ab|c", "a|bc"},
        {"Enter", in_ai_box("abc"), {keys::enter}, {}, ai_text_then_mark, "abc\n|", "abc\n\n|"},
        {"Ctrl+V",
         [&](Harness& h) {
             ImGui::SetClipboardText("x🔥y");
             in_ai_box("")(h);
         },
         {keys::left_ctrl, 'V'},
         {},
         ai_text_then_mark,
         "x🔥y|",
         "x🔥yx🔥y|"},
        {"Ctrl+Z",
         [](Harness& h) {
             for (int i = 0; i < 3; ++i) push_undo(h.state());
         },
         {keys::left_ctrl, 'Z'},
         {},
         undo_copies,
         "2",
         "1"},
        {"Ctrl+S",
         [](Harness&) {},
         {keys::left_ctrl, 'S'},
         [](Harness& h) { std::filesystem::remove(h.folder() / "session.json"); },
         [](Harness& h) {
             return std::string(std::filesystem::exists(h.folder() / "session.json")
                                    ? "saved again"
                                    : "saved once");
         },
         "saved once",
         "saved again"},
    };
    for (const Case& c : cases) {
        for (const bool repeat : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (repeat ? " repeated" : ""));
            Harness h;
            c.setup(h);
            for (int key : c.held) h.queue_key(key, true);
            h.frame();
            if (c.after_press) c.after_press(h);
            for (int i = 0; i < 3; ++i) {
                if (repeat && i == 1) h.input().add_key_repeat(c.held.back(), c.held.back());
                h.frame(std::chrono::seconds(1));
            }
            for (auto key = c.held.rbegin(); key != c.held.rend(); ++key) h.queue_key(*key, false);
            h.drain_input();
            EXPECT_EQ(c.observe(h), repeat ? c.repeated : c.once);
        }
    }
}

}  // namespace
}  // namespace moxtel::app
