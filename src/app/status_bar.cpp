#include "app/status_bar.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/text_fit.hpp"
#include "app/ui.hpp"

namespace moxtel::app {

namespace {

constexpr std::size_t most_status_lines = 3;

struct StatusLayout {
    // The status as drawn: whole, its wrapped lines, or its first lines with "…" at the end.
    std::string shown;
    // Something of the status is left out.
    bool cut = false;
    float height = 0.0f;
};

// The status wraps in the room the separator and the counts leave it, over at most three
// lines, or fewer when three would take more than a quarter of the window. A longer status
// shows its first lines, the last of them ending with "…".
StatusLayout lay_out(std::string_view status, std::string_view counts, ImVec2 window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float inner = std::max(1.0f, window.x - 2.0f * style.WindowPadding.x);
    const float line = ImGui::GetTextLineHeight();
    const float column =
        std::max(1.0f, inner - ImGui::CalcTextSize(counts.data(), counts.data() + counts.size()).x -
                           4.0f * style.ItemSpacing.x - 1.0f);
    const float quarter_lines =
        std::floor((window.y * 0.25f - 2.0f * style.WindowPadding.y) / line);
    const auto most = static_cast<std::size_t>(
        std::clamp(quarter_lines, 1.0f, static_cast<float>(most_status_lines)));

    const std::vector<std::string_view> lines = ui::wrap_lines(status, column, most + 1);
    StatusLayout layout;
    if (lines.size() <= 1) {
        layout.shown = std::string(status);
    } else {
        const std::size_t shown_lines = std::min(lines.size(), most);
        for (std::size_t i = 0; i + 1 < shown_lines; ++i) {
            layout.shown.append(lines[i]);
            layout.shown += '\n';
        }
        const std::string_view last = lines[shown_lines - 1];
        if (lines.size() > most) {
            layout.shown += ui::end_with_ellipsis(last, column);
            layout.cut = true;
        } else {
            layout.shown.append(last);
        }
    }
    const auto count = static_cast<float>(std::min(lines.size(), most));
    layout.height = std::max(1.0f, count) * line + 2.0f * style.WindowPadding.y;
    return layout;
}

std::string counts_text(AppState& state) {
    refresh_clip_counts(state.clip_counts, state.session.clips, state.clips_revision);
    return clip_counts_text(state.clip_counts.approved, state.session.clips.size());
}

ImVec2 window_size(float width) {
    return ImVec2(width, ImGui::GetMainViewport()->WorkSize.y);
}

}  // namespace

std::string clip_counts_text(std::uint64_t approved, std::size_t clips) {
    return fmt::format("{} approved / {} clips", approved, clips);
}

float bottom_panel_height(AppState& state, float width) {
    return lay_out(state.status, counts_text(state), window_size(width)).height;
}

void show_bottom_panel(AppState& state) {
    const std::string counts = counts_text(state);
    const StatusLayout layout = lay_out(state.status, counts, window_size(ImGui::GetWindowWidth()));
    // The separator takes the height of the status's lines; the counts stand beside the first.
    // A click on a shortened status copies all of it: the tooltip holds only what the window does.
    ui::copyable_label(state.status, layout.shown, layout.cut);
    ImGui::SameLine();
    ui::vertical_separator();
    ImGui::SameLine();
    ui::label(counts);
}

}  // namespace moxtel::app
