#include "app/ui.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "engine/text/unicode.hpp"

namespace moxtel::app::ui {

namespace {

void record(ItemKind kind, std::string_view label, bool on = false, std::string_view value = {}) {
    UiContext* ctx = context();
    if (ctx == nullptr || ctx->recorder == nullptr) return;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    Item item;
    item.kind = kind;
    item.window = window->RootWindow != nullptr ? window->RootWindow->Name : window->Name;
    item.label = std::string(label);
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    item.enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
    item.on = on;
    item.value = std::string(value);
    ctx->recorder->items.push_back(std::move(item));
}

void text_unformatted(std::string_view text) {
    note_glyphs(text);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// The toolkit places a tooltip clear of the mouse: at least this far above it, or this far below
// it (the pointer's own size).
constexpr float tooltip_gap_above = 8.0f;
constexpr float tooltip_gap_below = 24.0f;

// How far past the shown lines a tooltip counts the lines left: counting a status of megabytes
// in every frame would cost more than drawing the window.
constexpr std::size_t most_counted_bytes = 64 * 1024;

struct LinesLeft {
    std::size_t count = 0;
    // More lines follow beyond the counted stretch.
    bool more = false;
};

// The lines of `text` from byte `from` on, where a wrapped line that was shown ends: the rest
// of a line cut by the wrap counts as one. Only line breaks are counted, and in at most
// `most_counted_bytes`.
LinesLeft lines_from(std::string_view text, std::size_t from) {
    std::string_view rest = text.substr(from);
    // The blanks dropped at the wrap, and the break that ended the shown line.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.starts_with('\n')) rest.remove_prefix(1);
    LinesLeft left;
    if (rest.empty()) return left;
    left.more = rest.size() > most_counted_bytes;
    const std::string_view counted = rest.substr(0, most_counted_bytes);
    left.count = 1;
    for (const char *at = counted.data(), *end = at + counted.size();;) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (at == nullptr) break;
        ++at;
        // A line break at the very end starts no line of its own.
        if (at != end || left.more) ++left.count;
    }
    return left;
}

std::string tooltip_note(LinesLeft left, bool copyable) {
    if (left.count == 0) return copyable ? "Click to copy the whole text" : "";
    std::string note = fmt::format("… {}{} more {}", left.count, left.more ? "+" : "",
                                   left.count == 1 && !left.more ? "line" : "lines");
    if (copyable) note += " — click to copy the whole text";
    return note;
}

// The whole of a text that is drawn shortened, wrapped at a readable width. The tooltip stays
// within the window: it is at most as wide as the window and at most as tall as the room above
// or below the item it belongs to (whichever is larger), since the toolkit places it there. A
// text too long for that shows its first lines and how many are left; only those lines are
// measured.
void whole_text_tooltip(std::string_view text, bool copyable) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 safe = style.DisplaySafeAreaPadding;
    const float top = viewport->Pos.y + safe.y;
    const float bottom = viewport->Pos.y + viewport->Size.y - safe.y;
    const float above = ImGui::GetItemRectMin().y - tooltip_gap_above - top;
    const float below =
        bottom - ImGui::GetItemRectMax().y - tooltip_gap_below * style.MouseCursorScale;
    const float room = std::max(above, below) - 2.0f * style.WindowPadding.y;
    const float line = ImGui::GetTextLineHeight();
    const auto lines_in = [line](float height) {
        return static_cast<std::size_t>(std::max(1.0f, std::floor(height / line)));
    };
    const std::size_t most_plain = lines_in(room);
    const std::size_t most_noted = lines_in(room - line - style.ItemSpacing.y);
    const float wrap =
        std::max(1.0f, std::min(ImGui::GetFontSize() * 40.0f,
                                viewport->Size.x - 2.0f * safe.x - 2.0f * style.WindowPadding.x));

    const std::vector<std::string_view> lines = wrap_lines(text, wrap, most_plain + 1);
    std::size_t shown_lines = lines.size();
    LinesLeft left;
    if (lines.size() > (copyable ? most_noted : most_plain)) {
        shown_lines = most_noted;
        const std::string_view last = lines[shown_lines - 1];
        left = lines_from(text, static_cast<std::size_t>(last.data() + last.size() - text.data()));
    }
    std::string shown;
    for (std::size_t i = 0; i < shown_lines; ++i) {
        if (i > 0) shown += '\n';
        shown.append(lines[i]);
    }
    const std::string note = tooltip_note(left, copyable);

    ImGui::BeginTooltip();
    text_unformatted(shown);
    record(ItemKind::text, text, false, shown);
    if (!note.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
        text_unformatted(note);
        ImGui::PopStyleColor();
        record(ItemKind::text, note);
    }
    ImGui::EndTooltip();
}

constexpr ImGuiInputTextFlags field_flags = ImGuiInputTextFlags_NoUndoRedo;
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
    record(ItemKind::input, label, false, value);
}

template <class T>
bool drag(const char* label, ImGuiDataType type, T* value, float speed, T min, T max,
          const char* format) {
    const T before = *value;
    bool changed = ImGui::DragScalar(label, type, value, speed, &min, &max, format,
                                     ImGuiSliderFlags_AlwaysClamp);
    // The toolkit clamps only when min < max: a range of one value would stay open.
    if (changed && !(max < min)) {
        *value = std::clamp(*value, min, max);
        changed = !(*value == before);
    }
    record(ItemKind::drag, label);
    return changed;
}

}  // namespace

std::string_view Item::shown() const {
    const std::string_view all(label);
    const auto hashes = all.find("##");
    return hashes == std::string_view::npos ? all : all.substr(0, hashes);
}

void note_glyphs(std::string_view text) {
    UiContext* ctx = context();
    if (ctx == nullptr || ctx->glyphs == nullptr) return;
    GlyphRequests::AtSize& glyphs = ctx->glyphs->at(size_of(ImGui::GetFont(), ctx->fonts));
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const char32_t c = engine::unicode::decode_utf8(text, pos);
        if (c < glyphs.known.size() && !glyphs.known[c]) {
            glyphs.known[c] = true;
            glyphs.wanted.push_back(static_cast<ImWchar>(c));
        }
    }
}

TextSize size_of(const ImFont* font, const Fonts& fonts) {
    if (font == nullptr) return TextSize::body;
    if (font == fonts.heading) return TextSize::heading;
    if (font == fonts.small) return TextSize::small;
    if (font == fonts.mark) return TextSize::mark;
    return TextSize::body;
}

UiContext* context() {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    return static_cast<UiContext*>(ImGui::GetIO().UserData);
}

bool button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    record(ItemKind::button, label);
    ImGui::EndDisabled();
    return clicked && enabled;
}

bool checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    record(ItemKind::checkbox, label, *value);
    return changed;
}

bool selectable(const char* label, bool selected) {
    note_glyphs(label);
    const bool clicked = ImGui::Selectable(label, selected);
    const std::string_view all(label);
    record(ItemKind::selectable, label, selected, all.substr(0, all.find("##")));
    return clicked;
}

void label(std::string_view text) {
    text_unformatted(text);
    record(ItemKind::text, text);
}

void text_in_font(ImFont* font, ImU32 colour, std::string_view text) {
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
                text->resize(static_cast<std::size_t>(data->BufTextLen));
                data->Buf = text->data();
            }
            return 0;
        };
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
    std::int64_t edited = static_cast<std::int64_t>(std::min<std::uint64_t>(*value, limit));
    const bool changed =
        drag(label, ImGuiDataType_S64, &edited, speed, static_cast<std::int64_t>(min),
             static_cast<std::int64_t>(std::min<std::uint64_t>(max, limit)), "%lld");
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
    ImGui::PushID(id);
    ImGui::BeginGroup();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(pos.x + frame_margin, pos.y + frame_margin));
    ImGui::BeginGroup();
}

void end_frame() {
    ImGui::EndGroup();
    const ImVec2 inner_min = ImGui::GetItemRectMin();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const ImVec2 min(inner_min.x - frame_margin, inner_min.y - frame_margin);
    const ImVec2 max(inner_max.x + frame_margin, inner_max.y + frame_margin);
    ImGui::SetCursorScreenPos(max);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    ImGui::EndGroup();
    ImGui::GetWindowDrawList()->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    ImGui::PopID();
}

bool selectable_text(const char* id, std::string_view text, bool selected, float max_width) {
    const std::string shown = fit_one_line(text, max_width);
    const char* begin = shown.data();
    const char* end = begin + shown.size();
    note_glyphs(shown);
    // Sized to the text, so that widgets after it on the same line stay clickable; at least a
    // square, so that an empty text can still be clicked.
    ImVec2 size = ImGui::CalcTextSize(begin, end);
    size.x = std::max(size.x, ImGui::GetFontSize());
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 pos = window->DC.CursorPos;
    pos.y += window->DC.CurrLineTextBaseOffset;
    const bool clicked = ImGui::Selectable(id, selected, 0, size);
    // Drawn here rather than as the label, which would hide everything after a "##".
    if (ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    record(ItemKind::selectable, text, selected, shown);
    if (shown != text && ImGui::IsItemHovered()) whole_text_tooltip(text, false);
    return clicked;
}

bool menu_item(std::size_t index, std::string_view text, bool selected) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    note_glyphs(text);
    ImGui::PushID(static_cast<int>(index));
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 pos = window->DC.CursorPos;
    pos.y += window->DC.CurrLineTextBaseOffset;
    const float height = ImGui::CalcTextSize(begin, end).y;
    const bool clicked = ImGui::Selectable("##item", selected, 0, ImVec2(0.0f, height));
    // Drawn here rather than as the label, which would hide everything after a "##".
    if (ImGui::IsItemVisible())
        ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    record(ItemKind::selectable, text, selected, text);
    ImGui::PopID();
    return clicked;
}

std::string fit_one_line(std::string_view text, float width) {
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::size_t line_end = text.find('\n');
    const std::string_view line = text.substr(0, line_end);
    const char* begin = line.data();
    const char* end = begin + line.size();
    // Measured only as far as the width reaches: a long text costs no more than a short one.
    const char* stop = begin;
    if (!line.empty()) font->CalcTextSizeA(size, width, 0.0f, begin, end, &stop);
    if (line_end == std::string_view::npos && stop == end) return std::string(text);
    return end_with_ellipsis(line, width);
}

std::string end_with_ellipsis(std::string_view line, float width) {
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float mark =
        font->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis.data(), ellipsis.data() + ellipsis.size())
            .x;
    const char* begin = line.data();
    const char* cut = begin;
    if (!line.empty())
        font->CalcTextSizeA(size, width - mark, 0.0f, begin, begin + line.size(), &cut);
    std::string shown(begin, cut);
    shown += ellipsis;
    return shown;
}

std::vector<std::string_view> wrap_lines(std::string_view text, float width, std::size_t limit) {
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (lines.size() < limit) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        const char* s = text.data() + start;
        const char* const paragraph_end = text.data() + end;
        do {
            const char* eol = font->CalcWordWrapPositionA(scale, s, paragraph_end, width);
            // Too narrow for one character: it takes a line of its own.
            if (eol == s && s < paragraph_end) {
                std::size_t next = static_cast<std::size_t>(s - text.data());
                (void)engine::unicode::decode_utf8(text, next);
                eol = text.data() + next;
            }
            lines.emplace_back(s, static_cast<std::size_t>(eol - s));
            s = eol;
            // The blanks at a wrap are dropped, as the toolkit drops them.
            while (s < paragraph_end && (*s == ' ' || *s == '\t')) ++s;
        } while (s < paragraph_end && lines.size() < limit);
        if (newline == std::string_view::npos || newline + 1 == text.size()) break;
        start = newline + 1;
    }
    return lines;
}

void shortened_label(std::string_view text, std::string_view shown, bool cut) {
    text_unformatted(shown);
    record(ItemKind::text, text, false, shown);
    if (cut && ImGui::IsItemHovered()) whole_text_tooltip(text, false);
}

bool copyable_label(std::string_view text, std::string_view shown, bool cut) {
    text_unformatted(shown);
    record(ItemKind::text, text, false, shown);
    if (!cut || !ImGui::IsItemHovered()) return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    whole_text_tooltip(text, true);
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
    copy_to_clipboard(std::string(text));
    return true;
}

void copy_to_clipboard(std::string text) {
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (ImGui::GetCurrentContext() != nullptr) ImGui::SetClipboardText(text.c_str());
}

void label_fitted(std::string_view text, float width) {
    const std::string shown = fit_one_line(text, width);
    shortened_label(text, shown, shown != text);
}

void small_label_fitted(std::string_view text, float width) {
    const UiContext* ctx = context();
    ImFont* font = ctx != nullptr ? ctx->fonts.small : nullptr;
    if (font != nullptr) ImGui::PushFont(font);
    const std::string shown = fit_one_line(text, width);
    text_unformatted(shown);
    if (font != nullptr) ImGui::PopFont();
    record(ItemKind::text, text, false, shown);
    if (shown != text && ImGui::IsItemHovered()) whole_text_tooltip(text, false);
}

}  // namespace moxtel::app::ui
