#include "app/app_state.hpp"

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "engine/text/unicode.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

engine::Session read_saved_session(const AppServices& services) {
    auto path = session_path(services);
    if (!path) return {};
    auto bytes = platform::read_file(*path);
    if (!bytes) return {};
    auto session = engine::read_session(*bytes);
    if (!session) return {};
    return std::move(*session);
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
    engine::Session session = read_saved_session(services);
    services.bridge.executable_path = services.executable_path;
    auto worker = bridge::start_bridge_worker(services.bridge);
    if (!worker) return tl::unexpected(worker.error());

    AppState state(std::move(*worker));
    state.session = std::move(session);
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
    const engine::Snapshot& snapshot = state.session.snapshot;
    state.undo_stack.push_back({state.session.clips, snapshot.timeline_id, snapshot.fingerprint});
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
