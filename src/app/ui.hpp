// Thin wrappers over the toolkit's widgets. Each draws exactly what the toolkit draws; when a
// recorder is attached (tests), it also notes the widget's label, rectangle and state, so that
// tests can find and click widgets by their labels.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace moxtel::app::ui {

enum class ItemKind : std::uint8_t {
    button,
    checkbox,
    selectable,
    text,
    input,
    combo,
    drag,
    separator
};

struct Item {
    ItemKind kind = ItemKind::text;
    // The top-level window the widget sits in ("Top", "Status", "Side", "Work", or a popup).
    std::string window;
    // The label as given to the toolkit, "##" part included; for texts, the text.
    std::string label;
    ImVec2 min{};
    ImVec2 max{};
    bool enabled = true;
    // Checked (check box) or shown as selected (selectable).
    bool on = false;
    // The closed face of a combo box, the text of a text field, the text a selectable shows
    // (for a text shortened to fit, its drawn form; the whole text is the label).
    std::string value;

    // The visible part of the label: everything before "##".
    [[nodiscard]] std::string_view shown() const;
};

// Everything the wrappers drew in one frame, in drawing order.
struct Recorder {
    std::vector<Item> items;
};

// Faces besides the default one; null means "use the default font".
struct Fonts {
    ImFont* heading = nullptr;
    ImFont* small = nullptr;
    ImFont* mark = nullptr;
};

// The sizes text is drawn at, each a font of its own: the default font and the three of `Fonts`.
enum class TextSize : std::uint8_t { body, heading, small, mark };
inline constexpr std::size_t text_size_count = 4;

// Characters drawn that the font atlas lacks, per size; the shell adds them between two frames.
struct GlyphRequests {
    struct AtSize {
        // One entry per Unicode character: in the font, or asked for already.
        std::vector<bool> known = std::vector<bool>(0x110000);
        std::vector<ImWchar> wanted;
    };
    std::array<AtSize, text_size_count> sizes;

    [[nodiscard]] AtSize& at(TextSize size) { return sizes[static_cast<std::size_t>(size)]; }
};

// Hung on the toolkit's io.UserData by whoever owns the context (the shell or a test).
struct UiContext {
    Fonts fonts;
    Recorder* recorder = nullptr;
    // Null when the atlas is fixed (tests).
    GlyphRequests* glyphs = nullptr;
};

// Notes the characters of a text about to be drawn in the current font that it lacks.
void note_glyphs(std::string_view text);

// The size the font is drawn at: one of `fonts`, else the default font's.
[[nodiscard]] TextSize size_of(const ImFont* font, const Fonts& fonts);

[[nodiscard]] UiContext* context();

// Notes a drawn item for the recorder, when one is attached (tests).
void record(ItemKind kind, std::string_view label, bool on = false, std::string_view value = {});

// Draws a text as it is, noting the characters the atlas lacks.
void text_unformatted(std::string_view text);

// The colour of the product mark and of the transcript's "Selected" marker.
inline constexpr ImU32 accent_colour = IM_COL32(168, 153, 243, 255);

bool button(const char* label, bool enabled = true);
bool checkbox(const char* label, bool* value);
bool selectable(const char* label, bool selected);
void label(std::string_view text);
void heading(std::string_view text);
void small_label(std::string_view text);
void coloured_label(ImU32 colour, std::string_view text);
void text_in_font(ImFont* font, ImU32 colour, std::string_view text);

// Text fields never run their own undo: Ctrl+Z belongs to the clip list. The toolkit edits
// texts as C strings, so a text holding U+0000 would lose everything after it: such a text is
// shown read-only, each NUL as "␀". Multi-line fields take tabs, typed or pasted; one-line
// fields keep pasted tabs, and the Tab key moves on from them.
bool input_text(const char* label, std::string* value);
bool input_multiline(const char* label, std::string* value, ImVec2 size,
                     const char* hint = nullptr);

// Drag fields that keep a dragged or typed value within [min, max].
bool drag_i64(const char* label, std::int64_t* value, float speed, std::int64_t min,
              std::int64_t max);
bool drag_u64(const char* label, std::uint64_t* value, float speed, std::uint64_t min,
              std::uint64_t max);
bool drag_u32(const char* label, std::uint32_t* value, float speed, std::uint32_t min,
              std::uint32_t max);
bool drag_double(const char* label, double* value, float speed, double min, double max,
                 const char* format = "%.3f");

// A combo box whose closed face shows `preview`, whatever it is; EndCombo when true.
bool begin_combo(const char* label, std::string_view preview);

void vertical_separator();
void spinner();
void space(float points);

// The inner margin of a framed group, on every side.
inline constexpr float frame_margin = 6.0f;

// Starts a framed group; end_frame closes it.
void begin_frame(const char* id);
void end_frame();

// The drag fields keep only dragged or typed values in range: a value already outside it (read
// from a file) is brought to the nearer end before the field is drawn. True when it moved, so
// the caller can count that as a change. A double that is not a number goes to `min`.
template <class T>
bool bring_into_range(T* value, T min, T max) {
    if (*value >= min && *value <= max) return false;
    *value = *value > max ? max : min;
    return true;
}

// Puts `text` on the clipboard whole. The clipboard takes a C string, so each NUL becomes a
// space rather than ending the text there.
void copy_to_clipboard(std::string text);

// An item of an open menu, as wide as the menu, showing a name from outside byte for byte
// ("##" included); `index` names it among its siblings.
bool menu_item(std::size_t index, std::string_view text, bool selected);

}  // namespace moxtel::app::ui
