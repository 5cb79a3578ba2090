#include "app/clips_area.hpp"

#include <algorithm>
#include <cfloat>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/text_fit.hpp"
#include "app/transcript_area.hpp"
#include "app/ui.hpp"
#include "app/work_area.hpp"
#include "engine/search/occurrences.hpp"

namespace moxtel::app {

void find_all_occurrences(AppState& state) {
    std::vector<engine::Clip> candidates = engine::find_occurrences(
        state.session.snapshot, state.start_phrase, state.end_phrase, state.max_seconds);
    state.status = fmt::format("Found {} candidates. Preview and approve the intended takes.",
                               candidates.size());
    push_undo(state);
    append_unlisted_clips(state, std::move(candidates));
    state.dirty = true;
}

void apply_clip_row_requests(AppState& state, const ClipRowRequests& requests) {
    std::vector<engine::Clip>& clips = state.session.clips;
    if (requests.move_from_to) {
        const auto [from, to] = *requests.move_from_to;
        // "↓" on the last clip asks for a place past the end: nothing to do.
        if (from < clips.size() && to < clips.size()) {
            push_undo(state);
            std::swap(clips[from], clips[to]);
            state.selected_clip = to;
            state.dirty = true;
        }
    }
    if (requests.delete_index && *requests.delete_index < clips.size()) {
        push_undo(state);
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*requests.delete_index));
        state.selected_clip.reset();
        state.dirty = true;
    }
    if (requests.preview_frame) request_seek(state, *requests.preview_frame);
}

void select_clip(AppState& state, std::size_t index) {
    state.selected_clip = index;
}

void set_clip_approved(AppState& state, std::size_t index, bool approved) {
    if (index >= state.session.clips.size()) return;
    state.session.clips[index].approved = approved;
    ++state.clips_revision;
    state.dirty = true;
}

void set_take_status(AppState& state, std::size_t index, std::string_view take_status) {
    if (index >= state.session.clips.size()) return;
    std::string& current = state.session.clips[index].take_status;
    if (current == take_status) return;
    current = std::string(take_status);
    state.dirty = true;
}

bool keep_max_seconds_in_range(AppState& state) {
    const double before = state.max_seconds;
    // NaN, which no comparison admits, goes to the lower end.
    if (!(state.max_seconds >= min_max_seconds)) state.max_seconds = min_max_seconds;
    if (state.max_seconds > max_max_seconds) state.max_seconds = max_max_seconds;
    return !(state.max_seconds == before);
}

std::string clip_times_label(const engine::Clip& clip, double fps) {
    const double rate = seconds_divisor(fps);
    // The length in whole frames, exact even where end - start would overflow 64 bits.
    const auto start = static_cast<std::uint64_t>(clip.start);
    const auto end = static_cast<std::uint64_t>(clip.end);
    const double length = clip.end >= clip.start ? static_cast<double>(end - start)
                                                 : -static_cast<double>(start - end);
    return fmt::format("{:.2f}s – {:.2f}s  •  {:.1f}s", static_cast<double>(clip.start) / rate,
                       static_cast<double>(clip.end) / rate, length / rate);
}

std::string overlap_label(AppState& state) {
    refresh_clip_counts(state.clip_counts, state.session.clips, state.clips_revision);
    return fmt::format("{} overlapping pairs • review duplicates before approving",
                       state.clip_counts.overlapping_pairs);
}

namespace {

constexpr float phrase_field_width = 280.0f;
constexpr float seconds_field_width = 80.0f;
constexpr float reel_field_width = 200.0f;
constexpr float take_status_width = 160.0f;
constexpr float frame_field_width = 120.0f;
constexpr int note_rows = 4;

float notes_height() {
    return static_cast<float>(note_rows) * ImGui::GetTextLineHeight() +
           2.0f * ImGui::GetStyle().FramePadding.y;
}

ImFont* small_font() {
    const ui::UiContext* ctx = ui::context();
    return ctx != nullptr && ctx->fonts.small != nullptr ? ctx->fonts.small : ImGui::GetFont();
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// From one card's top to the next one's.
float card_distance() {
    return clip_card_height() + ImGui::GetStyle().ItemSpacing.y;
}

bool has_editor(const AppState& state) {
    return state.selected_clip && *state.selected_clip < state.session.clips.size();
}

void show_phrase_inputs(std::string& start_phrase, std::string& end_phrase) {
    constexpr const char* start_label = "Start phrase";
    constexpr const char* end_label = "End phrase";
    // Both fields on one row, narrower where the window is narrow.
    const float labels = ImGui::CalcTextSize(start_label).x + ImGui::CalcTextSize(end_label).x +
                         3.0f * ImGui::GetStyle().ItemSpacing.x;
    const float width =
        std::clamp((ImGui::GetContentRegionAvail().x - labels) * 0.5f, 1.0f, phrase_field_width);
    ImGui::AlignTextToFramePadding();
    ui::label(start_label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    ui::input_text("##start_phrase", &start_phrase);
    ImGui::SameLine();
    ui::label(end_label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    ui::input_text("##end_phrase", &end_phrase);
}

void show_find_occurrences(AppState& state) {
    ImGui::AlignTextToFramePadding();
    ui::label("Maximum seconds");
    ImGui::SameLine();
    // A change here is not a change of the session: nothing to report.
    (void)keep_max_seconds_in_range(state);
    ImGui::SetNextItemWidth(seconds_field_width);
    ui::drag_double("##max_seconds", &state.max_seconds, 1.0f, min_max_seconds, max_max_seconds,
                    "%g");
    ImGui::SameLine();
    if (ui::button("⌕ Find all occurrences")) find_all_occurrences(state);
}

void show_clip_row(AppState& state, std::size_t index, ClipRowRequests& requests) {
    const engine::Clip& clip = state.session.clips[index];
    bool approved = clip.approved;
    if (ui::checkbox("##approved", &approved)) set_clip_approved(state, index, approved);
    ImGui::SameLine();
    // The times and the buttons keep their room at the end of the row; the title takes what is
    // left, shortened when it is longer.
    const std::string times = clip_times_label(clip, state.session.snapshot.fps);
    const float after_title = ImGui::CalcTextSize(times.data(), times.data() + times.size()).x +
                              button_width("▶ Preview start") + button_width("↑") +
                              button_width("↓") + button_width("×") +
                              5.0f * ImGui::GetStyle().ItemSpacing.x + ui::frame_margin;
    if (ui::selectable_text("##title", clip.title, state.selected_clip == index,
                            ImGui::GetContentRegionAvail().x - after_title))
        select_clip(state, index);
    ImGui::SameLine();
    ui::label(times);
    ImGui::SameLine();
    if (ui::button("▶ Preview start")) requests.preview_frame = clip.start;
    ImGui::SameLine();
    if (ui::button("↑") && index > 0) requests.move_from_to = {index, index - 1};
    ImGui::SameLine();
    if (ui::button("↓")) requests.move_from_to = {index, index + 1};
    ImGui::SameLine();
    if (ui::button("×")) requests.delete_index = index;
}

// Every card is one row and one status line high, whatever its texts: a status with a line
// break or wider than the card shows what fits of its first line.
void show_clip_card(AppState& state, std::size_t index, ClipRowRequests& requests) {
    ImGui::PushID(static_cast<int>(index));
    ui::begin_frame("card");
    show_clip_row(state, index, requests);
    ui::small_label_fitted(state.session.clips[index].status,
                           ImGui::GetContentRegionAvail().x - ui::frame_margin);
    ui::end_frame();
    ImGui::PopID();
}

// Only the cards in view are built, at the fixed card distance, as the transcript builds its
// rows. The list scrolls on its own and leaves room below it for the clip editor, so that the
// editor stays in sight however long the list grows; it shrinks to its content when that is
// shorter.
void show_clip_list(AppState& state, ClipRowRequests& requests) {
    const std::size_t count = state.session.clips.size();
    if (count == 0) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float editor = has_editor(state) ? clip_editor_height() + style.ItemSpacing.y : 0.0f;
    const float least = 4.0f * ImGui::GetFrameHeightWithSpacing();
    const float room = std::max(ImGui::GetContentRegionAvail().y - editor, least);
    const float content = clip_list_content_height(count);
    if (ImGui::BeginChild("##clip_list", ImVec2(0.0f, std::min(content, room)))) {
        const double distance = card_distance();
        const double top = ImGui::GetScrollY();
        const RowRange range =
            transcript_rows_in_view(top, top + ImGui::GetWindowHeight(), distance, count);
        for (std::size_t i = range.first; i < range.end; ++i) {
            ImGui::SetCursorPosY(static_cast<float>(static_cast<double>(i) * distance));
            show_clip_card(state, i, requests);
        }
        ImGui::SetCursorPosY(content);
    }
    ImGui::EndChild();
}

void take_status_menu(AppState& state, std::size_t index) {
    for (const std::string_view item : take_status_items) {
        const std::string text(item);
        if (ui::selectable(text.c_str(), state.session.clips[index].take_status == item))
            set_take_status(state, index, item);
    }
}

void show_clip_reel_take(AppState& state, std::size_t index) {
    engine::Clip& clip = state.session.clips[index];
    ImGui::AlignTextToFramePadding();
    ui::label("Reel");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(reel_field_width);
    if (ui::input_text("##clip_reel", &clip.reel)) state.dirty = true;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(take_status_width);
    if (ui::begin_combo("Take status", clip.take_status)) {
        take_status_menu(state, index);
        ImGui::EndCombo();
    }
}

// A stored frame outside 0…end is shown as it is: only a value dragged or typed here is kept
// within the range (clips from subtitles exist while no timeline has been read and end is 0).
void show_clip_frames(AppState& state, std::size_t index) {
    const std::int64_t end = std::max<std::int64_t>(state.session.snapshot.end, 0);
    engine::Clip& clip = state.session.clips[index];
    ImGui::AlignTextToFramePadding();
    ui::label("Start frame");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(frame_field_width);
    bool changed = ui::drag_i64("##clip_start", &clip.start, 0.25f, 0, end);
    ImGui::SameLine();
    ui::label("End frame (exclusive)");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(frame_field_width);
    changed = ui::drag_i64("##clip_end", &clip.end, 0.25f, 0, end) || changed;
    if (changed) {
        // Changed in place: the overlap count must see it.
        ++state.clips_revision;
        state.dirty = true;
    }
}

// Edits of one clip keep no undo copy; they only mark the session dirty.
void clip_editor(AppState& state, std::size_t index) {
    engine::Clip& clip = state.session.clips[index];
    // Another clip's editor is another set of fields, even at the same place.
    ImGui::PushID("clip_editor");
    ImGui::PushID(static_cast<int>(index));
    ImGui::Separator();
    if (ui::input_text("##clip_title", &clip.title)) state.dirty = true;
    ui::label("Hook / note");
    if (ui::input_multiline("##clip_hook", &clip.hook, ImVec2(-FLT_MIN, notes_height())))
        state.dirty = true;
    ui::label("Translation");
    if (ui::input_multiline("##clip_translation", &clip.translation,
                            ImVec2(-FLT_MIN, notes_height())))
        state.dirty = true;
    show_clip_reel_take(state, index);
    show_clip_frames(state, index);
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace

float clip_card_height() {
    // The framed group around the row (one field high) and the status line below it.
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y + small_font()->FontSize +
           2.0f * ui::frame_margin;
}

float clip_list_content_height(std::size_t count) {
    return static_cast<float>(
        transcript_content_height(count, card_distance(), ImGui::GetStyle().ItemSpacing.y));
}

float clip_editor_height() {
    // The separator takes no height; title, reel and frame rows are one field high.
    return 3.0f * ImGui::GetFrameHeight() + 2.0f * ImGui::GetTextLineHeight() +
           2.0f * notes_height() + 7.0f * ImGui::GetStyle().ItemSpacing.y;
}

void draw_clips_area(AppState& state) {
    ui::heading("Clips & retakes");
    ui::label(
        "Legacy phrase input finds every exact occurrence. No occurrence is automatically "
        "approved.");
    show_phrase_inputs(state.start_phrase, state.end_phrase);
    show_find_occurrences(state);
    ui::label(overlap_label(state));
    ImGui::Separator();

    ClipRowRequests requests;
    show_clip_list(state, requests);
    apply_clip_row_requests(state, requests);

    if (has_editor(state)) clip_editor(state, *state.selected_clip);
}

}  // namespace moxtel::app
