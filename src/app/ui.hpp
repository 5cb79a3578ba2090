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

// A selectable as wide as its text, which it shows byte for byte ("##" included); `id` names
// it among its siblings. A text wider than `max_width`, or of more than one line, shows as
// much of its first line as fits, then "…", and whole in a tooltip on hover.
bool selectable_text(const char* id, std::string_view text, bool selected,
                     float max_width = FLT_MAX);

inline constexpr std::string_view ellipsis = "…";

// As much of `text` as fits on one line of `width` in the current font: the text itself when
// it has no line break and fits, else end_with_ellipsis of its first line.
[[nodiscard]] std::string fit_one_line(std::string_view text, float width);

// The start of `line` that fits in `width` with "…" after it, cut between characters.
[[nodiscard]] std::string end_with_ellipsis(std::string_view line, float width);

// The lines `text` takes when wrapped at `width` as the toolkit wraps text, at most `limit` of
// them: a long text costs no more than the lines asked for. A line break at the very end starts
// no line of its own.
[[nodiscard]] std::vector<std::string_view> wrap_lines(std::string_view text, float width,
                                                       std::size_t limit);

// Draws `shown`, the form `text` takes on screen; when `cut` (something is left out), a tooltip
// shows the whole text while it is hovered, as much of it as the window holds, and how many
// lines are left out when it holds less. Recorded with `text` as the label and `shown` as the
// value; the tooltip's text likewise, its last line (the count, the click) as a text of its own.
void shortened_label(std::string_view text, std::string_view shown, bool cut);

// As shortened_label; when `cut`, a click on it also puts the whole text on the clipboard, and
// the tooltip says so. True in the frame it copied.
bool copyable_label(std::string_view text, std::string_view shown, bool cut);

// Puts `text` on the clipboard whole. The clipboard takes a C string, so each NUL becomes a
// space rather than ending the text there.
void copy_to_clipboard(std::string text);

// A small-text label that shows what fits of `text` in `width` (fit_one_line).
void small_label_fitted(std::string_view text, float width);
// The same in the default text style.
void label_fitted(std::string_view text, float width);

// An item of an open menu, as wide as the menu, showing a name from outside byte for byte
// ("##" included); `index` names it among its siblings.
bool menu_item(std::size_t index, std::string_view text, bool selected);

}  // namespace moxtel::app::ui
