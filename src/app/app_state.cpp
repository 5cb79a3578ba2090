#include "app/app_state.hpp"

#include <cerrno>
#include <unordered_set>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "engine/text/unicode.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

constexpr int kept_name_attempts = 1000;

struct SavedSession {
    engine::Session session;
    // Why session.json was not read, when it exists.
    std::optional<std::string> status;
    bool never_save_over = false;
};

// "session-unreadable-2025-01-31-142501.json" in local time; "-2", "-3"… when that is taken.
std::string kept_session_name(std::chrono::system_clock::time_point when, int attempt) {
    const std::string stamp = fmt::format(
        "{:%Y-%m-%d-%H%M%S}", fmt::localtime(std::chrono::system_clock::to_time_t(when)));
    if (attempt == 1) return fmt::format("session-unreadable-{}.json", stamp);
    return fmt::format("session-unreadable-{}-{}.json", stamp, attempt);
}

SavedSession read_saved_session(const AppServices& services) {
    auto path = session_path(services);
    if (!path) return {};
    SavedSession saved;
    std::string reason;
    // Only a regular file: a FIFO would hold start-up, a device could fill the memory. Under the
    // shared-folder rule: another user's file there is neither read nor moved, and the saves
    // refuse it as well.
    auto bytes = platform::read_regular_file(*path, platform::Guard::every_entry);
    if (bytes) {
        // An empty file holds no work to keep: the default session, silently.
        if (bytes->empty()) return {};
        auto session = engine::read_session(*bytes);
        if (session) return {std::move(*session), std::nullopt, false};
        reason = session.error().text();
    } else {
        if (bytes.error().code == ENOENT) return {};
        reason = bytes.error().text();
        if (platform::is_foreign_entry_refusal(bytes.error())) {
            saved.status = fmt::format(
                "session.json could not be read ({}); a new session was started.", reason);
            return saved;
        }
    }

    // The first save would replace the editor's work, or fail on whatever is not a regular file:
    // it goes aside under a name that says so. A link to a regular file (in a synced folder,
    // say) stays where it is, and its bytes are copied aside instead.
    std::error_code error;
    const bool linked_file =
        std::filesystem::is_symlink(*path, error) && platform::is_regular_file(*path);
    auto keep_aside = [&](const std::filesystem::path& kept) -> platform::VoidResult {
        if (!linked_file) return platform::rename_no_replace(*path, kept);
        if (!bytes) return tl::unexpected(bytes.error());
        // No wider than the file the bytes come from.
        const unsigned bits = platform::data_bits(*path).value_or(0600);
        return platform::write_new_file(kept, *bytes, bits);
    };
    const auto now = services.wall_clock();
    platform::VoidResult kept;
    for (int attempt = 1; attempt <= kept_name_attempts; ++attempt) {
        const std::string name = kept_session_name(now, attempt);
        kept = keep_aside(path->parent_path() / name);
        if (kept) {
            saved.status = fmt::format("session.json could not be read ({}); it was kept as {}.",
                                       reason, name);
            return saved;
        }
        if (kept.error().code != EEXIST) break;
    }
    saved.never_save_over = true;
    saved.status = fmt::format(
        "session.json could not be read ({}) nor kept aside ({}); it will not be overwritten.",
        reason, kept.error().text());
    return saved;
}

}  // namespace

tl::expected<std::filesystem::path, platform::SystemError> session_path(
    const AppServices& services) {
    auto exe = services.executable_path();
    if (!exe) return tl::unexpected(exe.error());
    return exe->parent_path() / "session.json";
}

void fill_edit_fields(AppState& state, const engine::Recipe& recipe) {
    state.folder_edit = recipe.folder;
    state.preset_edit = recipe.preset;
    state.title_asset_edit = recipe.title_asset;
    state.effect_asset_edit = recipe.effect_asset;
    state.hook_seconds_edit = recipe.hook_seconds;
}

tl::expected<AppState, platform::SystemError> new_app(AppServices services, Clock::time_point now) {
    SavedSession saved = read_saved_session(services);
    services.bridge.executable_path = services.executable_path;
    auto worker = bridge::start_bridge_worker(services.bridge);
    if (!worker) return tl::unexpected(worker.error());

    AppState state(std::move(*worker));
    state.session = std::move(saved.session);
    if (saved.status) state.status = std::move(*saved.status);
    state.never_save_over_session_file = saved.never_save_over;
    fill_edit_fields(state, state.session.recipe);
    state.services = std::move(services);
    state.last_save = now;
    state.now = now;
    return state;
}

bool save_session(AppState& state) {
    engine::Recipe& recipe = state.session.recipe;
    recipe.folder = state.folder_edit;
    recipe.preset = state.preset_edit;
    recipe.title_asset = state.title_asset_edit;
    recipe.effect_asset = state.effect_asset_edit;
    recipe.hook_seconds = state.hook_seconds_edit;

    if (state.never_save_over_session_file) {
        state.status = std::string(kept_session_file_text);
        state.last_save = state.services.clock();
        return false;
    }
    auto saved = [&]() -> platform::VoidResult {
        auto path = session_path(state.services);
        if (!path) return tl::unexpected(path.error());
        std::filesystem::path twin = *path;
        twin.replace_extension("tmp");
        state.save_writer.clear();
        engine::write_session(state.save_writer, state.session);
        return platform::write_file_atomic(*path, twin, state.save_writer.buffer());
    }();
    if (saved) {
        state.dirty = false;
        state.close_refused = false;
    } else {
        state.status = fmt::format("Autosave failed: {}", saved.error().text());
    }
    // A large save takes seconds: the next autosave counts from its end, or it would be due
    // at once and keep the window busy saving.
    state.last_save = state.services.clock();
    return saved.has_value();
}

bool close_requested(AppState& state) {
    if (save_session(state)) return true;
    // Closing now would drop the edits since the last good save without a word: stay open
    // once, with the failure in the status line.
    if (state.close_refused) return true;
    state.close_refused = true;
    return false;
}

void push_undo(AppState& state) {
    if (state.undo_stack.size() >= undo_limit)
        state.undo_stack.erase(
            state.undo_stack.begin(),
            state.undo_stack.end() - static_cast<std::ptrdiff_t>(undo_limit - 1));
    state.undo_stack.push_back({state.session.clips, state.timeline_changes});
}

void note_timeline_change(AppState& state, const engine::Snapshot& next) {
    const engine::Snapshot& current = state.session.snapshot;
    if (next.timeline_id != current.timeline_id || next.fingerprint != current.fingerprint)
        ++state.timeline_changes;
}

void append_unlisted_clips(AppState& state, std::vector<engine::Clip> clips) {
    std::vector<engine::Clip>& list = state.session.clips;
    std::unordered_set<std::string> listed;
    listed.reserve(list.size() + clips.size());
    for (const engine::Clip& clip : list) listed.insert(clip.id);
    for (engine::Clip& clip : clips)
        if (listed.insert(clip.id).second) list.push_back(std::move(clip));
}

void send_request(AppState& state, bridge::BridgeRequest request) {
    if (state.busy) return;
    const std::string* op =
        request.member("op") != nullptr ? request.member("op")->if_string() : nullptr;
    state.pending_op = op != nullptr ? *op : std::string();
    if (state.worker.request_sender.send(std::move(request))) {
        state.busy = true;
        state.status = "Working in Resolve…";
    } else {
        state.status = std::string(bridge::ClosedChannel::text());
    }
}

std::string path_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (engine::unicode::is_valid_utf8(bytes)) return bytes;
    std::string text;
    text.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();)
        engine::unicode::append_utf8(text, engine::unicode::decode_utf8(bytes, pos));
    return text;
}

}  // namespace moxtel::app
