#include "app/status_bar.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui.hpp"

namespace moxtel::app {

namespace {

struct RowLayout {
    bool one_line = true;
    float height = 0.0f;
};

// One line while the status, the separator and the counts fit; else the status wraps and the
// counts move below it.
RowLayout lay_out(const std::string& status, const std::string& counts, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float inner = std::max(1.0f, width - 2.0f * style.WindowPadding.x);
    const float line = ImGui::GetTextLineHeight();
    const float needed = ImGui::CalcTextSize(status.c_str()).x +
                         ImGui::CalcTextSize(counts.c_str()).x + 4.0f * style.ItemSpacing.x + 1.0f;
    RowLayout layout;
    if (needed <= inner) {
        layout.height = line;
    } else {
        layout.one_line = false;
        const float status_height = ImGui::CalcTextSize(status.c_str(), nullptr, false, inner).y;
        layout.height = status_height + style.ItemSpacing.y + line;
    }
    layout.height += 2.0f * style.WindowPadding.y;
    return layout;
}

}  // namespace

std::string clip_counts_text(const std::vector<engine::Clip>& clips) {
    const auto approved = std::count_if(clips.begin(), clips.end(), clip_is_approved);
    return fmt::format("{} approved / {} clips", approved, clips.size());
}

float bottom_panel_height(const AppState& state, float width) {
    return lay_out(state.status, clip_counts_text(state.session.clips), width).height;
}

void show_bottom_panel(AppState& state) {
    const std::string status = state.status;
    const std::string counts = clip_counts_text(state.session.clips);
    const RowLayout layout = lay_out(status, counts, ImGui::GetWindowWidth());
    if (layout.one_line) {
        ui::label(status);
        ImGui::SameLine();
        ui::vertical_separator();
        ImGui::SameLine();
    } else {
        ImGui::PushTextWrapPos(0.0f);
        ui::label(status);
        ImGui::PopTextWrapPos();
    }
    ui::label(counts);
}

}  // namespace moxtel::app
