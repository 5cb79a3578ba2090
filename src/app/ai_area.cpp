#include "app/ai_area.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui.hpp"
#include "app/work_area.hpp"
#include "engine/imports/selection_import.hpp"
#include "engine/imports/text_import.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::app {

static_assert(trailer_preamble.size() == 61);
static_assert(bilingual_preamble.size() == 203);

namespace {

constexpr std::array<std::string_view, 3> workflow_names{"Clips", "Trailer",
                                                         "Bilingual take review"};

constexpr std::string_view fence = "```";
constexpr std::string_view json_fence = "```json";

constexpr std::uint64_t min_clip_count = 1;
constexpr std::uint64_t max_clip_count = 100;
constexpr int text_box_rows = 24;
// Narrow enough that the range row with its button fits the window at its smallest.
constexpr float frame_field_width = 90.0f;

// Applies a successful import: one undo copy, the clips at the end of the list, dirty.
void append_imported(AppState& state, std::vector<engine::Clip> clips) {
    push_undo(state);
    std::vector<engine::Clip>& list = state.session.clips;
    list.insert(list.end(), std::make_move_iterator(clips.begin()),
                std::make_move_iterator(clips.end()));
    state.dirty = true;
}

// The upper end of both frame range fields; at least 1 before any snapshot.
std::int64_t frame_range_end(const AppState& state) {
    return std::max<std::int64_t>(state.session.snapshot.end, 1);
}

void row_label(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    ui::label(text);
    ImGui::SameLine();
}

void workflow_mode_menu(AppState& state) {
    for (std::uint64_t mode = 0; mode < workflow_names.size(); ++mode) {
        const std::string label(workflow_names[mode]);
        if (ui::selectable(label.c_str(), state.session.recipe.prompt_mode == mode))
            choose_workflow(state, mode);
    }
}

void show_ai_prompt_and_import(AppState& state) {
    row_label("Clip count");
    ui::bring_into_range(&state.prompt_clip_count, min_clip_count, max_clip_count);
    ImGui::SetNextItemWidth(80.0f);
    ui::drag_u64("##clip_count", &state.prompt_clip_count, 0.25f, min_clip_count, max_clip_count);
    ImGui::SameLine();
    if (ui::button("Copy ID-based prompt")) copy_id_prompt(state);
    ImGui::SameLine();
    if (ui::button("Import selection JSON")) import_selection_reply(state);
}

void show_legacy_import(AppState& state) {
    row_label("Limit prompt to frames (0 / 0 = all)");
    // The end is read anew for each field; a later, shorter timeline lowers both values.
    ui::bring_into_range(&state.prompt_from_frame, std::int64_t{0}, frame_range_end(state));
    ImGui::SetNextItemWidth(frame_field_width);
    ui::drag_i64("##prompt_from_frame", &state.prompt_from_frame, 0.25f, 0, frame_range_end(state));
    ImGui::SameLine();
    ui::bring_into_range(&state.prompt_to_frame, std::int64_t{0}, frame_range_end(state));
    ImGui::SetNextItemWidth(frame_field_width);
    ui::drag_i64("##prompt_to_frame", &state.prompt_to_frame, 0.25f, 0, frame_range_end(state));
    ImGui::SameLine();
    if (ui::button("Import old START / END format")) import_legacy_selections(state);
}

}  // namespace

std::string_view workflow_menu_text(std::uint64_t mode) {
    return workflow_names[std::min<std::uint64_t>(mode, Workflow::BilingualTakeReview)];
}

std::string_view workflow_preamble(std::uint64_t mode) {
    switch (mode) {
        case Workflow::Trailer:
            return trailer_preamble;
        case Workflow::BilingualTakeReview:
            return bilingual_preamble;
        default:
            return {};
    }
}

void choose_workflow(AppState& state, std::uint64_t mode) {
    if (state.session.recipe.prompt_mode == mode) return;
    state.session.recipe.prompt_mode = mode;
    state.dirty = true;
}

std::vector<engine::Segment> keep_segments_in_range(const std::vector<engine::Segment>& segments,
                                                    std::int64_t first, std::int64_t last) {
    std::vector<engine::Segment> kept;
    for (const engine::Segment& segment : segments)
        if (segment.start >= first && segment.end <= last) kept.push_back(segment);
    return kept;
}

std::string workflow_prompt(const AppState& state) {
    // The prompt reads only the segments; the session's snapshot stays as it is.
    engine::Snapshot copy;
    const std::vector<engine::Segment>& segments = state.session.snapshot.segments;
    if (state.prompt_from_frame < state.prompt_to_frame)
        copy.segments =
            keep_segments_in_range(segments, state.prompt_from_frame, state.prompt_to_frame);
    else
        copy.segments = segments;
    std::string prompt(workflow_preamble(state.session.recipe.prompt_mode));
    prompt += engine::build_id_prompt(copy, state.prompt_clip_count);
    return prompt;
}

void copy_id_prompt(AppState& state) {
    // A NUL from a transcript must not cut the prompt short.
    ui::copy_to_clipboard(workflow_prompt(state));
    state.status = std::string(prompt_copied_text);
}

std::string_view clean_selection_reply(std::string_view text) {
    text = engine::unicode::trim(text);
    while (text.starts_with(json_fence)) text.remove_prefix(json_fence.size());
    while (text.starts_with(fence)) text.remove_prefix(fence.size());
    while (text.ends_with(fence)) text.remove_suffix(fence.size());
    return engine::unicode::trim(text);
}

void import_selection_reply(AppState& state) {
    auto clips = engine::import_selection_json(clean_selection_reply(state.ai_input),
                                               state.session.snapshot);
    if (!clips) {
        state.status = std::move(clips.error());
        return;
    }
    const std::size_t returned = clips->size();
    push_undo(state);
    append_unlisted_clips(state, std::move(*clips));
    state.dirty = true;
    state.status =
        fmt::format("Validated {} selections. Review them in Clips & retakes.", returned);
}

void import_legacy_selections(AppState& state) {
    auto clips =
        engine::parse_legacy_selections(state.ai_input, state.session.snapshot, state.max_seconds);
    if (!clips) {
        state.status = std::move(clips.error());
        return;
    }
    append_imported(state, std::move(*clips));
    state.status = std::string(legacy_imported_text);
}

void import_timed_blocks(AppState& state) {
    auto clips = engine::parse_timed_blocks(state.ai_input, state.session.snapshot);
    if (!clips) {
        state.status = std::move(clips.error());
        return;
    }
    append_imported(state, std::move(*clips));
    state.status = std::string(timed_blocks_imported_text);
}

void draw_ai_area(AppState& state) {
    ui::heading("AI selections");

    ImGui::SetNextItemWidth(260.0f);
    if (ui::begin_combo("Workflow", workflow_menu_text(state.session.recipe.prompt_mode))) {
        workflow_mode_menu(state);
        ImGui::EndCombo();
    }

    ImGui::PushTextWrapPos(0.0f);
    ui::label(
        "Use your preferred AI to make editorial choices. Moxtel resolves references locally "
        "and rejects invented IDs.");
    ImGui::PopTextWrapPos();

    show_ai_prompt_and_import(state);
    show_legacy_import(state);
    if (ui::button("Import Vantler 5 timed BLOCK format")) import_timed_blocks(state);

    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(text_box_rows) +
                         style.FramePadding.y * 2.0f;
    ui::input_multiline("##ai_input", &state.ai_input, ImVec2(-FLT_MIN, height),
                        "Paste the JSON array here");
}

}  // namespace moxtel::app
