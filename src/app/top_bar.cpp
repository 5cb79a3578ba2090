#include "app/top_bar.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "app/text_fit.hpp"
#include "app/ui.hpp"

namespace moxtel::app {

namespace {

constexpr float bar_space = 8.0f;

ImFont* mark_font() {
    const ui::UiContext* ctx = ui::context();
    return ctx != nullptr ? ctx->fonts.mark : nullptr;
}

float row_height() {
    const ImFont* mark = mark_font();
    const float mark_height = mark != nullptr ? mark->FontSize : ImGui::GetTextLineHeight();
    return std::max(mark_height, ImGui::GetFrameHeight());
}

constexpr std::string_view name_separator = "  /  ";

float text_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// The width `name` needs to show whole on one line, or `most` when it needs that much or more:
// only that much of a long name is measured. A name of several lines shows its first with "…".
float needed_width(std::string_view name, float most) {
    const std::size_t line_end = name.find('\n');
    const std::string_view line = name.substr(0, line_end);
    const char* stop = line.data();
    float width = 0.0f;
    if (!line.empty())
        width = ImGui::GetFont()
                    ->CalcTextSizeA(ImGui::GetFontSize(), most, 0.0f, line.data(),
                                    line.data() + line.size(), &stop)
                    .x;
    if (stop != line.data() + line.size()) return most;
    if (line_end != std::string_view::npos) width += text_width(ui::ellipsis);
    // The measure stops short of a text exactly as wide as its limit: one point to spare.
    return std::min(most, width + 1.0f);
}

struct NamesLabel {
    std::string whole;
    std::string shown;
    bool cut = false;
};

// "{project}  /  {timeline}" in `room`. When it does not fit, each name is shortened with "…"
// so that both stay in view: they share the room, the shorter taking what it needs.
NamesLabel names_label(std::string_view project, std::string_view timeline, float room) {
    NamesLabel label;
    label.whole = fmt::format("{}{}{}", project, name_separator, timeline);
    label.shown = ui::fit_one_line(label.whole, room);
    if (label.shown == label.whole) return label;
    label.cut = true;
    const float names = std::max(0.0f, room - text_width(name_separator));
    const float half = names * 0.5f;
    const float project_needs = needed_width(project, names);
    const float timeline_needs = needed_width(timeline, names);
    float project_room = half;
    if (project_needs <= half)
        project_room = project_needs;
    else if (timeline_needs <= half)
        project_room = names - timeline_needs;
    label.shown = fmt::format("{}{}{}", ui::fit_one_line(project, project_room), name_separator,
                              ui::fit_one_line(timeline, names - project_room));
    return label;
}

}  // namespace

void request_snapshot(AppState& state) {
    engine::json::Object request;
    request.insert_or_assign("op", "snapshot");
    send_request(state, std::move(request));
}

void cancel_request(AppState& state) {
    state.worker.cancel_flag->store(true, std::memory_order_relaxed);
}

float top_panel_height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return 2.0f * bar_space + row_height() + 2.0f * style.ItemSpacing.y +
           2.0f * style.WindowPadding.y;
}

void show_top_panel(AppState& state) {
    ui::space(bar_space);
    show_top_bar(state);
    ui::space(bar_space);
}

void show_top_bar(AppState& state) {
    // Smaller texts sit on the mark's middle line.
    const float height = row_height();
    const float text_offset = (height - ImGui::GetFrameHeight()) * 0.5f;
    const float row_y = ImGui::GetCursorPosY();
    auto next = [&] {
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_y + text_offset);
    };

    ui::text_in_font(mark_font(), ui::accent_colour, "◈  Moxtel");
    next();
    ImGui::AlignTextToFramePadding();
    ui::label("by Quillon");
    next();
    ui::vertical_separator();
    next();
    if (ui::button("↻ Connect / refresh", !state.busy)) request_snapshot(state);
    next();
    ui::checkbox("Dark", &state.dark_mode);
    if (state.busy) {
        next();
        ImGui::AlignTextToFramePadding();
        ui::spinner();
        next();
        if (ui::button("Cancel request")) cancel_request(state);
    }
    next();
    ImGui::AlignTextToFramePadding();
    // The row does not wrap: long names give way so that both stay inside the window.
    const engine::Snapshot& snapshot = state.session.snapshot;
    const NamesLabel names =
        names_label(snapshot.project, snapshot.timeline, ImGui::GetContentRegionAvail().x);
    ui::shortened_label(names.whole, names.shown, names.cut);
}

}  // namespace moxtel::app
