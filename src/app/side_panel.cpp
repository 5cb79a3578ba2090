#include "app/side_panel.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "app/ui.hpp"
#include "engine/imports/subtitles.hpp"
#include "engine/records/record_write.hpp"
#include "engine/text/unicode.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

struct TabLabel {
    std::uint64_t tab;
    const char* label;
};

constexpr std::array<TabLabel, 4> tab_labels{{
    {Tab::Transcript, "≡  Transcript"},
    {Tab::ClipsAndRetakes, "▣  Clips & retakes"},
    {Tab::AiSelections, "◇  AI selections"},
    {Tab::Deliver, "⇧  Deliver"},
}};

constexpr std::string_view not_utf8_text = "stream did not contain valid UTF-8";

}  // namespace

void select_tab(AppState& state, std::uint64_t tab) {
    state.tab = tab;
}

void import_subtitles(AppState& state) {
    if (auto path = state.services.dialogs->open_file(subtitles_filter))
        import_subtitle_file(state, *path);
}

void import_subtitle_file(AppState& state, const std::filesystem::path& path) {
    // Only a regular file: a FIFO would hold the window, a device could fill the memory.
    auto bytes = platform::read_regular_file(path);
    if (!bytes) {
        state.status = bytes.error().text();
        return;
    }
    if (!engine::unicode::is_valid_utf8(*bytes)) {
        state.status = std::string(not_utf8_text);
        return;
    }
    const double fps = state.session.snapshot.fps;
    // Also 25 when the rate is not a number: the comparison is false for NaN.
    const double rate = fps > 0.0 ? fps : 25.0;
    auto segments = engine::parse_subtitle_cues(*bytes, rate, path_text(path));
    if (!segments) {
        state.status = std::move(segments.error());
        return;
    }
    state.session.snapshot.segments = std::move(*segments);
    ++state.transcript_revision;
    state.selection_start.reset();
    state.selection_end.reset();
    state.dirty = true;
    state.status =
        "Imported timeline-relative cues. Cue boundaries are approximate; native words are more "
        "precise.";
}

void save_session_as(AppState& state) {
    if (auto path = state.services.dialogs->save_file(session_filter))
        save_session_to(state, *path);
}

void save_session_to(AppState& state, const std::filesystem::path& path) {
    // The session as held: the edit fields reach the recipe only at the next save_session.
    // Through a temporary file, so a failed write leaves the chosen file as it was.
    auto written = platform::replace_file(path, engine::session_to_json(state.session));
    state.status = written ? std::string("Session exported") : written.error().text();
}

void load_session(AppState& state) {
    if (auto path = state.services.dialogs->open_file(session_filter))
        load_session_from(state, *path);
}

void load_session_from(AppState& state, const std::filesystem::path& path) {
    auto session = read_record_file<engine::Session>(state, path);
    if (!session) return;
    for (engine::Clip& clip : session->clips) clip.approved = false;
    fill_edit_fields(state, session->recipe);
    note_timeline_change(state, session->snapshot);
    state.session = std::move(*session);
    ++state.transcript_revision;
    ++state.clips_revision;
    state.connected = false;
    state.selected_clip.reset();
    state.selection_start.reset();
    state.selection_end.reset();
    state.dirty = true;
    state.status = "Session loaded. Refresh Resolve and review before applying.";
}

void show_side_panel(AppState& state) {
    ui::space(18.0f);
    for (const TabLabel& entry : tab_labels)
        if (ui::selectable(entry.label, state.tab == entry.tab)) select_tab(state, entry.tab);
    ui::space(20.0f);
    ImGui::PushTextWrapPos(0.0f);
    ui::label("One transcript. Every occurrence has its own identity.");
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    if (ui::button("Import SRT / VTT")) import_subtitles(state);
    if (ui::button("Save session as…")) save_session_as(state);
    if (ui::button("Load session…")) load_session(state);
}

}  // namespace moxtel::app
