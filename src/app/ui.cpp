/*
 * Thin wrappers over Dear ImGui widgets: each draws its widget, passes any text it shows to
 * note_glyphs so missing glyphs get requested for the current text size, and appends an Item to
 * the recorder when the UiContext kept in the toolkit's IO user data has one. record() reads the
 * rectangle and disabled flag of the last submitted item, so every wrapper calls it right after
 * its widget. Text fields whose string holds U+0000 get a read-only face with a visible sign in
 * place of each NUL. The drag helpers all go through one clamping template, and unsigned values
 * are edited as signed 64-bit numbers.
 */
#include "app/ui.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "engine/text/unicode.hpp"

namespace moxtel::app::ui {

namespace {

constexpr ImGuiInputTextFlags field_flags = ImGuiInputTextFlags_NoUndoRedo;
// Multi-line fields take a typed Tab as text rather than as a move to the next field.
constexpr ImGuiInputTextFlags multiline_flags = field_flags | ImGuiInputTextFlags_AllowTabInput;

// Ctrl+V or Shift+Insert in this frame, as the toolkit's text fields read them.
bool paste_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    return (io.KeyCtrl && ImGui::IsKeyPressedMap(ImGuiKey_V)) ||
           (io.KeyShift && ImGui::IsKeyPressedMap(ImGuiKey_Insert));
}

// What a text holding U+0000 shows in its read-only field.
std::string shown_with_nul_signs(std::string_view text) {
    std::string shown;
    // Each NUL grows from one byte to the three of the sign, so the eight spare bytes cover four
    // NULs before the string regrows.
    shown.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\0')
            shown += "␀";
        else
            shown += c;
    }
    return shown;
}

bool holds_nul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Draws the read-only face of a field whose text holds U+0000; never a change.
void read_only_field(const char* label, const std::string& value, ImVec2 size, bool multiline) {
    std::string shown = shown_with_nul_signs(value);
    note_glyphs(shown);
    constexpr ImGuiInputTextFlags flags = ImGuiInputTextFlags_ReadOnly;
    if (multiline)
        ImGui::InputTextMultiline(label, &shown, size, flags);
    else
        ImGui::InputText(label, &shown, flags);
    // The record keeps the real value with its NUL bytes, not the signs that were drawn.
    record(ItemKind::input, label, false, value);
}

template <class T>
bool drag(const char* label, ImGuiDataType type, T* value, float speed, T min, T max,
          const char* format) {
    // Kept so that a drag which the clamp below undoes reports no change.
    const T before = *value;
    bool changed = ImGui::DragScalar(label, type, value, speed, &min, &max, format,
                                     ImGuiSliderFlags_AlwaysClamp);
    // The toolkit clamps only when min < max: a range of one value would stay open.
    if (changed && !(max < min)) {
        *value = std::clamp(*value, min, max);
        changed = !(*value == before);
    }
    // Recorded every frame, whether or not the value changed.
    record(ItemKind::drag, label);
    return changed;
}

}  // namespace

void record(ItemKind kind, std::string_view label, bool on, std::string_view value) {
    UiContext* ctx = context();
    if (ctx == nullptr || ctx->recorder == nullptr) return;
    // Items are filed under their root window's name, so rows drawn in a child window such as the
    // transcript list count as the enclosing window's.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    Item item;
    item.kind = kind;
    item.window = window->RootWindow != nullptr ? window->RootWindow->Name : window->Name;
    item.label = std::string(label);
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    // Read inside BeginDisabled, which is why button() records before EndDisabled.
    item.enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
    item.on = on;
    item.value = std::string(value);
    ctx->recorder->items.push_back(std::move(item));
}

void text_unformatted(std::string_view text) {
    note_glyphs(text);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// The label up to "##": "Find##x" gives "Find" and "##transcript_filter" gives an empty view.
std::string_view Item::shown() const {
    const std::string_view all(label);
    const auto hashes = all.find("##");
    return hashes == std::string_view::npos ? all : all.substr(0, hashes);
}

void note_glyphs(std::string_view text) {
    UiContext* ctx = context();
    if (ctx == nullptr || ctx->glyphs == nullptr) return;
    // Requests are kept per text size, taken from the current font.
    GlyphRequests::AtSize& glyphs = ctx->glyphs->at(size_of(ImGui::GetFont(), ctx->fonts));
    for (std::size_t pos = 0; pos < text.size();) {
        // Bytes below 0x80 are stepped over one at a time; anything else is decoded as a UTF-8
        // character.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const char32_t c = engine::unicode::decode_utf8(text, pos);
        // Code points past the table are never requested; marking them known keeps each one out of
        // `wanted` after its first sighting.
        if (c < glyphs.known.size() && !glyphs.known[c]) {
            glyphs.known[c] = true;
            glyphs.wanted.push_back(static_cast<ImWchar>(c));
        }
    }
}

TextSize size_of(const ImFont* font, const Fonts& fonts) {
    // A null font, or any font not in `fonts`, counts as body text.
    if (font == nullptr) return TextSize::body;
    if (font == fonts.heading) return TextSize::heading;
    if (font == fonts.small) return TextSize::small;
    if (font == fonts.mark) return TextSize::mark;
    return TextSize::body;
}

UiContext* context() {
    // Without a toolkit context there is no IO to read, and so no UiContext.
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    return static_cast<UiContext*>(ImGui::GetIO().UserData);
}

bool button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    record(ItemKind::button, label);
    ImGui::EndDisabled();
    // The `enabled` test is a second guard on top of the disabled block.
    return clicked && enabled;
}

bool checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    // Recorded with the value after this frame's click.
    record(ItemKind::checkbox, label, *value);
    return changed;
}

bool selectable(const char* label, bool selected) {
    note_glyphs(label);
    const bool clicked = ImGui::Selectable(label, selected);
    const std::string_view all(label);
    // The recorded value is the visible part of the label, so a test can find the item by what it
    // shows.
    record(ItemKind::selectable, label, selected, all.substr(0, all.find("##")));
    return clicked;
}

void label(std::string_view text) {
    text_unformatted(text);
    record(ItemKind::text, text);
}

void text_in_font(ImFont* font, ImU32 colour, std::string_view text) {
    // Only a given font is pushed and popped; with no context, a heading or small label draws in
    // the current font.
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text_unformatted(text);
    ImGui::PopStyleColor();
    if (font != nullptr) ImGui::PopFont();
    record(ItemKind::text, text);
}

void heading(std::string_view text) {
    const UiContext* ctx = context();
    text_in_font(ctx != nullptr ? ctx->fonts.heading : nullptr, ImGui::GetColorU32(ImGuiCol_Text),
                 text);
}

void small_label(std::string_view text) {
    const UiContext* ctx = context();
    text_in_font(ctx != nullptr ? ctx->fonts.small : nullptr, ImGui::GetColorU32(ImGuiCol_Text),
                 text);
}

void coloured_label(ImU32 colour, std::string_view text) {
    text_in_font(nullptr, colour, text);
}

bool input_text(const char* label, std::string* value) {
    // Such a string shows read-only and this call never reports a change, so the NULs stay
    // untouched.
    if (holds_nul(*value)) {
        read_only_field(label, *value, ImVec2(), false);
        return false;
    }
    note_glyphs(*value);
    // A pasted tab is kept, as in the multi-line fields; a typed one still moves to the next
    // field. The toolkit drops tabs from a paste unless the field takes tab input, and such a
    // field claims the Tab key for as long as it is active: the claim is withdrawn at once.
    const bool pasting = paste_pressed();
    const bool changed = ImGui::InputText(
        label, value, field_flags | (pasting ? ImGuiInputTextFlags_AllowTabInput : 0));
    // Clearing the Tab bit lets Tab keep moving focus while the field stays active after a paste.
    if (pasting && ImGui::IsItemActive())
        GImGui->ActiveIdUsingKeyInputMask &= ~(ImU64{1} << ImGuiKey_Tab);
    record(ItemKind::input, label, false, *value);
    return changed;
}

bool input_multiline(const char* label, std::string* value, ImVec2 size, const char* hint) {
    if (holds_nul(*value)) {
        read_only_field(label, *value, size, true);
        return false;
    }
    note_glyphs(*value);
    bool changed = false;
    if (hint == nullptr) {
        changed = ImGui::InputTextMultiline(label, value, size, multiline_flags);
    } else {
        // The public multi-line field has no hint text; the internal one does. The string
        // grows through the resize callback, as imgui_stdlib does it.
        auto resize = [](ImGuiInputTextCallbackData* data) {
            if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                auto* text = static_cast<std::string*>(data->UserData);
                // Resizing may move the storage, so Buf must be pointed at the new data each time.
                text->resize(static_cast<std::size_t>(data->BufTextLen));
                data->Buf = text->data();
            }
            return 0;
        };
        // As imgui_stdlib does, the buffer size given is the capacity plus one byte for the
        // terminator; the callback grows the string when typing needs more.
        changed = ImGui::InputTextEx(
            label, hint, value->data(), static_cast<int>(value->capacity()) + 1, size,
            multiline_flags | ImGuiInputTextFlags_Multiline | ImGuiInputTextFlags_CallbackResize,
            resize, value);
    }
    record(ItemKind::input, label, false, *value);
    return changed;
}

bool drag_i64(const char* label, std::int64_t* value, float speed, std::int64_t min,
              std::int64_t max) {
    return drag(label, ImGuiDataType_S64, value, speed, min, max, "%lld");
}

// Unsigned fields are edited as signed ones: the toolkit reads a typed "-1" as an unsigned
// number (the largest), where the nearer end of the range is meant.
template <class T>
bool drag_unsigned(const char* label, T* value, float speed, T min, T max) {
    static_assert(std::is_unsigned_v<T>);
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Values above the int64 maximum are shown as that maximum; 2^64 − 1 edits as
    // 9223372036854775807.
    std::int64_t edited = static_cast<std::int64_t>(std::min<std::uint64_t>(*value, limit));
    const bool changed =
        drag(label, ImGuiDataType_S64, &edited, speed, static_cast<std::int64_t>(min),
             static_cast<std::int64_t>(std::min<std::uint64_t>(max, limit)), "%lld");
    // Written back only on a change, so an untouched value above the limit keeps its full size.
    if (changed) *value = static_cast<T>(edited);
    return changed;
}

bool drag_u64(const char* label, std::uint64_t* value, float speed, std::uint64_t min,
              std::uint64_t max) {
    return drag_unsigned(label, value, speed, min, max);
}

bool drag_u32(const char* label, std::uint32_t* value, float speed, std::uint32_t min,
              std::uint32_t max) {
    return drag_unsigned(label, value, speed, min, max);
}

bool drag_double(const char* label, double* value, float speed, double min, double max,
                 const char* format) {
    return drag(label, ImGuiDataType_Double, value, speed, min, max, format);
}

bool begin_combo(const char* label, std::string_view preview) {
    // A copy gives the toolkit a NUL-terminated preview.
    const std::string face(preview);
    note_glyphs(face);
    const bool open = ImGui::BeginCombo(label, face.c_str());
    // While open, the last item is inside the popup; the face was recorded by then.
    if (!open) record(ItemKind::combo, label, false, face);
    return open;
}

void vertical_separator() {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    record(ItemKind::separator, "");
}

void spinner() {
    // The spinner fills a square one text line high and draws three quarters of a circle, turning
    // at six radians per second.
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size * 0.4f;
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + IM_PI * 1.5f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, std::max(1.0f, size * 0.12f));
}

void space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points));
}

void begin_frame(const char* id) {
    // begin_frame and end_frame must be paired: the outer group holds the margin and the inner one
    // the content, shifted in by frame_margin.
    ImGui::PushID(id);
    ImGui::BeginGroup();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(pos.x + frame_margin, pos.y + frame_margin));
    ImGui::BeginGroup();
}

void end_frame() {
    // Closes the inner group so that its rectangle becomes the last item, which the border is
    // measured from.
    ImGui::EndGroup();
    const ImVec2 inner_min = ImGui::GetItemRectMin();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImVec2 min(inner_min.x - frame_margin, inner_min.y - frame_margin);
    const ImVec2 max(inner_max.x + frame_margin, inner_max.y + frame_margin);
    // The empty Dummy at `max` stretches the outer group over the bottom and right margins.
    ImGui::SetCursorScreenPos(max);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
    // The border is drawn after the content, so it sits on top of it.
    ImGui::GetWindowDrawList()->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    ImGui::PopID();
}

bool menu_item(std::size_t index, std::string_view text, bool selected) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    note_glyphs(text);
    ImGui::PushID(static_cast<int>(index));
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Taken before the Selectable moves the cursor; the baseline offset lines the text up with the
    // row.
    ImVec2 pos = window->DC.CursorPos;
    pos.y += window->DC.CurrLineTextBaseOffset;
    const float height = ImGui::CalcTextSize(begin, end).y;
    // Sized to the text, so a multi-line entry gets its full height.
    const bool clicked = ImGui::Selectable("##item", selected, 0, ImVec2(0.0f, height));
    // Drawn here rather than as the label, which would hide everything after a "##".
    if (ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    record(ItemKind::selectable, text, selected, text);
    ImGui::PopID();
    return clicked;
}

void copy_to_clipboard(std::string text) {
    // The clipboard takes a C string, which would end at the first NUL; spaces keep the rest of
    // the text.
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (ImGui::GetCurrentContext() != nullptr) ImGui::SetClipboardText(text.c_str());
}

}  // namespace moxtel::app::ui
