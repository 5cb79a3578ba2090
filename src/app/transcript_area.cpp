#include "app/transcript_area.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/text_fit.hpp"
#include "app/ui.hpp"
#include "app/work_area.hpp"
#include "engine/json/json_value.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::app {

RowRange transcript_rows_in_view(double top, double bottom, double distance, std::size_t count) {
    // In doubles, so that a scroll position far past the end still keeps the range's length.
    const double rows = static_cast<double>(count);
    double first = std::floor(top / distance);
    double end = std::ceil(bottom / distance) + 1.0;
    if (!(first > 0.0)) first = 0.0;
    if (!(end > first)) end = first;
    if (end > rows) {
        first -= end - rows;
        end = rows;
        if (first < 0.0) first = 0.0;
    }
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

double transcript_content_height(std::size_t count, double distance, double spacing) {
    return std::max(0.0, static_cast<double>(count) * distance - spacing);
}

double seconds_divisor(double fps) {
    // Also 1 for NaN, which fails every comparison.
    return fps >= 1.0 ? fps : 1.0;
}

std::string start_seconds_label(std::int64_t frame, double fps) {
    return fmt::format("{:.2f}s", static_cast<double>(frame) / seconds_divisor(fps));
}

void mark_start(AppState& state, std::size_t row) {
    state.selection_start = row;
}

void mark_end(AppState& state, std::size_t row) {
    state.selection_end = row;
}

void create_manual_clip(AppState& state) {
    if (!state.selection_start || !state.selection_end) return;
    const engine::Snapshot& snapshot = state.session.snapshot;
    const std::size_t count = snapshot.segments.size();
    if (*state.selection_start >= count || *state.selection_end >= count) return;
    const engine::Segment& first = snapshot.segments[*state.selection_start];
    const engine::Segment& last = snapshot.segments[*state.selection_end];
    if (last.end <= first.start) {
        state.status = "End must follow start.";
        return;
    }

    engine::Clip clip;
    clip.id = engine::make_stable_id(snapshot.timeline_id, first.start, last.end, "manual");
    clip.title = fmt::format("Clip {:02}", state.session.clips.size() + 1);
    clip.start = first.start;
    clip.end = last.end;
    clip.status = "Manual transcript selection";
    push_undo(state);
    state.session.clips.push_back(std::move(clip));
    state.dirty = true;
    state.tab = Tab::ClipsAndRetakes;
}

bridge::BridgeRequest make_seek_request(const std::string& timeline_id, std::int64_t frame) {
    engine::json::Object request;
    request.insert_or_assign("op", "seek");
    request.insert_or_assign("timeline_id", timeline_id);
    request.insert_or_assign("frame", frame);
    return request;
}

void request_seek(AppState& state, std::int64_t frame) {
    send_request(state, make_seek_request(state.session.snapshot.timeline_id, frame));
}

namespace {

constexpr const char* selected_marker = "Selected";

float row_distance() {
    return transcript_row_height + ImGui::GetStyle().ItemSpacing.y;
}

void show_manual_selection(AppState& state) {
    ImGui::AlignTextToFramePadding();
    ui::label("Find");
    ImGui::SameLine();
    ui::input_text("##transcript_filter", &state.transcript_filter);
    ImGui::SameLine();
    if (ui::button("＋ Create selected clip")) create_manual_clip(state);
}

void show_transcript_row(AppState& state, std::size_t row) {
    const engine::Segment& segment = state.session.snapshot.segments[row];
    ImGui::PushID(static_cast<int>(row));
    // The widgets sit on the middle of the row's fixed height.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                         (transcript_row_height - ImGui::GetFrameHeight()) * 0.5f);
    if (ui::button("Start")) mark_start(state, row);
    ImGui::SameLine();
    if (ui::button("End")) mark_end(state, row);
    ImGui::SameLine();
    if (ui::button("▶", !state.busy)) request_seek(state, segment.start);
    ImGui::SameLine();
    ui::label(start_seconds_label(segment.start, state.session.snapshot.fps));
    ImGui::SameLine();
    const bool selected = state.selection_start == row || state.selection_end == row;
    // A long or multi-line text shows what fits with "…", whole on hover, and leaves room for
    // the marker of a selected unit.
    float room = ImGui::GetContentRegionAvail().x;
    if (selected) room -= ImGui::CalcTextSize(selected_marker).x + ImGui::GetStyle().ItemSpacing.x;
    ui::label_fitted(segment.text, std::max(0.0f, room));
    if (selected) {
        ImGui::SameLine();
        ui::coloured_label(ui::accent_colour, selected_marker);
    }
    ImGui::PopID();
}

// Places [first, end) of the list: every unit, or with a filter the units that pass it.
void show_transcript_rows(AppState& state, RowRange range) {
    const bool filtered = !state.transcript_filter.empty();
    const std::vector<std::size_t>& matches = state.transcript_matches.units;
    const double distance = row_distance();
    for (std::size_t place = range.first; place < range.end; ++place) {
        ImGui::SetCursorPosY(static_cast<float>(static_cast<double>(place) * distance));
        show_transcript_row(state, filtered ? matches[place] : place);
    }
}

// Only the rows in view are built. With a filter the list holds the matching units alone, and
// its scroll extent is theirs; the matches are found again only when the filter or the
// transcript changed.
void show_transcript_list(AppState& state) {
    const std::vector<engine::Segment>& segments = state.session.snapshot.segments;
    refresh_transcript_matches(state.transcript_matches, segments, state.transcript_filter,
                               state.transcript_revision);
    const std::size_t count =
        state.transcript_filter.empty() ? segments.size() : state.transcript_matches.units.size();
    const float distance = row_distance();
    const auto content = static_cast<float>(
        transcript_content_height(count, distance, ImGui::GetStyle().ItemSpacing.y));
    if (content <= 0.0f) return;
    // At most the rest of the area, at least one row; less when the content is shorter.
    const float room = std::max(ImGui::GetContentRegionAvail().y, distance);
    if (ImGui::BeginChild("##transcript_list", ImVec2(0.0f, std::min(content, room)))) {
        const double top = ImGui::GetScrollY();
        const double bottom = top + ImGui::GetWindowHeight();
        show_transcript_rows(state, transcript_rows_in_view(top, bottom, distance, count));
        ImGui::SetCursorPosY(content);
    }
    ImGui::EndChild();
}

}  // namespace

void draw_transcript_area(AppState& state) {
    ui::heading("Transcript");
    ui::label(
        "Select a start and end, or search for repeated dialogue. Native transcript words retain "
        "actual timing.");
    show_manual_selection(state);
    ImGui::Separator();
    show_transcript_list(state);
}

}  // namespace moxtel::app
