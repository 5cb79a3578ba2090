#include "app/results.hpp"

#include <cerrno>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "engine/records/record_write.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/records/tree_read.hpp"
#include "engine/text/unicode.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

constexpr std::size_t file_name_limit = 255;
constexpr std::size_t short_name_start = 48;

bool refused_name(const platform::SystemError& error) {
    return error.code == ENAMETOOLONG || error.code == EINVAL || error.code == EILSEQ;
}

// Through the "tmp" twin and a rename, like session.json, and as private as session.json (its
// bits when it passes them on, else a plain create's); a failed write takes its temporary with
// it. A name the system refuses is tried once more in its short form.
platform::VoidResult write_timeline_backup(const AppState& state) {
    auto path = session_path(state.services);
    if (!path) return tl::unexpected(path.error());
    const std::string& id = state.session.snapshot.timeline_id;
    const std::string bytes = engine::session_to_json(state.session);
    const platform::AtomicWrite how{
        .bits = platform::data_bits(*path).value_or(platform::new_file_bits()),
        .failed_temporary = platform::FailedTemporary::removed,
    };
    auto write = [&](const std::string& name) {
        const std::filesystem::path backup = path->parent_path() / name;
        std::filesystem::path twin = backup;
        twin.replace_extension("tmp");
        return platform::write_file_atomic(backup, twin, bytes, how);
    };
    const std::string name = timeline_backup_name(id);
    auto written = write(name);
    if (!written && refused_name(written.error())) {
        const std::string short_name = short_timeline_backup_name(id);
        if (short_name != name) written = write(short_name);
    }
    return written;
}

}  // namespace

std::string timeline_backup_name(std::string_view timeline_id) {
    std::string name(timeline_id);
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    name = fmt::format("session-{}.json", name);
    if (name.size() > file_name_limit || timeline_id.find('\0') != std::string_view::npos)
        return short_timeline_backup_name(timeline_id);
    return name;
}

std::string short_timeline_backup_name(std::string_view timeline_id) {
    std::string start;
    for (std::size_t pos = 0; pos < timeline_id.size();) {
        const std::size_t from = pos;
        const char32_t c = engine::unicode::decode_utf8(timeline_id, pos);
        const bool plain = !(c < 0x20 || c == 0x7F || c == '/' || c == ':' || c == '\\' ||
                             (c == 0xFFFD && pos - from == 1));
        const std::size_t size = plain ? pos - from : 1;
        if (start.size() + size > short_name_start) break;
        if (plain)
            start.append(timeline_id.substr(from, size));
        else
            start.push_back('_');
    }
    return fmt::format("session-{}-{}.json", start, engine::sha256_hex(timeline_id, 16));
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
            // Without a backup the clips would be lost: the session stays as it is.
            if (auto written = write_timeline_backup(state); !written) {
                state.status = fmt::format("Backup failed: {}", written.error().text());
                return;
            }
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
    note_timeline_change(state, snapshot);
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
