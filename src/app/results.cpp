#include "app/results.hpp"

#include <utility>

#include <fmt/format.h>

#include "engine/records/record_write.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/records/tree_read.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

constexpr std::string_view timeline_changed_text = "Timeline changed • review required";

// Written under its final name; a failure is ignored and the clips are dropped all the same.
void write_timeline_backup(const AppState& state) {
    auto path = session_path(state.services);
    if (!path) return;
    const auto backup =
        path->parent_path() / timeline_backup_name(state.session.snapshot.timeline_id);
    (void)platform::write_file(backup, engine::session_to_json(state.session));
}

}  // namespace

std::string timeline_backup_name(std::string_view timeline_id) {
    std::string name(timeline_id);
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    return fmt::format("session-{}.json", name);
}

void install_snapshot(AppState& state, const bridge::BridgeResponse& reply) {
    const engine::json::Value* member = reply.member("snapshot");
    auto read = engine::read_snapshot_tree(member != nullptr ? *member : engine::json::Value());
    if (!read) {
        state.status = std::move(read.error());
        return;
    }
    engine::Snapshot snapshot = std::move(*read);

    const std::string scope = snapshot.timeline_id + ":";
    for (engine::Segment& segment : snapshot.segments)
        segment.id = engine::make_stable_id(scope + segment.source, segment.start, segment.end,
                                            segment.text);

    engine::Session& session = state.session;
    const bool same_timeline = snapshot.timeline_id == session.snapshot.timeline_id;
    if (!same_timeline) {
        if (!session.clips.empty()) {
            write_timeline_backup(state);
            session.clips.clear();
        }
        state.selected_clip.reset();
    } else if (!session.snapshot.fingerprint.empty() &&
               session.snapshot.fingerprint != snapshot.fingerprint) {
        for (engine::Clip& clip : session.clips) {
            clip.approved = false;
            clip.status = timeline_changed_text;
        }
    }

    if (state.preset_edit.empty() && !snapshot.presets.empty())
        state.preset_edit = snapshot.presets.front();
    state.status = fmt::format("Connected • {} transcript units", snapshot.segments.size());

    // A refresh that brings no transcript keeps the one on screen (e.g. imported subtitles).
    if (snapshot.segments.empty() && same_timeline)
        snapshot.segments = std::move(session.snapshot.segments);
    session.snapshot = std::move(snapshot);
    ++state.transcript_revision;
    ++state.clips_revision;

    state.connected = true;
    state.selection_start.reset();
    state.selection_end.reset();
    state.dirty = true;
}

void apply_result(AppState& state, bridge::BridgeResult result) {
    state.busy = false;
    if (!result) {
        state.status = std::move(result.error());
        if (state.pending_op == "snapshot") state.connected = false;
        return;
    }
    if (state.pending_op == "snapshot") {
        install_snapshot(state, *result);
        return;
    }
    const engine::json::Value* message = result->member("message");
    const std::string* text = message != nullptr ? message->if_string() : nullptr;
    state.status = text != nullptr ? *text : std::string("Completed");
}

}  // namespace moxtel::app
