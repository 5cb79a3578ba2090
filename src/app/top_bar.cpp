#include "app/top_bar.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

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
    ui::label(
        fmt::format("{}  /  {}", state.session.snapshot.project, state.session.snapshot.timeline));
}

}  // namespace moxtel::app
