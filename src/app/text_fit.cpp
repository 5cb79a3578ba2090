// Texts drawn in less room than they take: shortened with "…" to one line, wrapped for a
// tooltip that shows them whole, and the count of lines a tooltip leaves out.
#include "app/text_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "engine/text/unicode.hpp"

namespace moxtel::app::ui {

namespace {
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

}  // namespace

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
