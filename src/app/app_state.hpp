// The one application object and the operations every area shares: the session file, undo,
// and the hand-over of requests to the connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/list_caches.hpp"
#include "bridge/types.hpp"
#include "bridge/worker.hpp"
#include "engine/json/json_write.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/records.hpp"
#include "platform/exe_dir.hpp"
#include "platform/file_dialogs.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace moxtel::app {

using Clock = std::chrono::steady_clock;

// The work area shown in the central panel; any value above Deliver also shows Deliver.
struct Tab {
    static constexpr std::uint64_t Transcript = 0;
    static constexpr std::uint64_t ClipsAndRetakes = 1;
    static constexpr std::uint64_t AiSelections = 2;
    static constexpr std::uint64_t Deliver = 3;
};

inline constexpr std::string_view initial_status =
    "Open a timeline in Resolve, then connect. Saved selections require a fresh connection.";
// What a save says while session.json, unreadable at start-up, could not be moved aside.
inline constexpr std::string_view kept_session_file_text =
    "Autosave failed: session.json could not be read at start-up and will not be overwritten.";
inline constexpr std::chrono::seconds autosave_delay{3};
inline constexpr std::chrono::milliseconds repaint_interval{100};
inline constexpr std::size_t undo_limit = 20;
// The status of a clip whose approval was withdrawn because the timeline changed under it.
inline constexpr std::string_view timeline_changed_text = "Timeline changed • review required";

// What the shell hands the application: where the program lies, the dialogs and how the
// connector runs. Tests replace each of them.
struct AppServices {
    std::function<tl::expected<std::filesystem::path, platform::SystemError>()> executable_path =
        platform::executable_path;
    // The date and time that name a session.json kept aside because it could not be read.
    std::function<std::chrono::system_clock::time_point()> wall_clock =
        std::chrono::system_clock::now;
    std::shared_ptr<platform::FileDialogs> dialogs = std::make_shared<platform::NoFileDialogs>();
    // Its executable_path is replaced by the one above, so both find the same program folder.
    bridge::BridgeOptions bridge;
    // The monotonic clock read when a save has ended.
    std::function<Clock::time_point()> clock = Clock::now;
};

// A copy of the clip list kept for Ctrl+Z, with the number of timeline changes seen when it
// was recorded: its approvals were given under that timeline and edit structure.
struct UndoCopy {
    std::vector<engine::Clip> clips;
    std::uint64_t timeline_changes = 0;

    bool operator==(const UndoCopy&) const = default;
};

struct AppState {
    explicit AppState(bridge::BridgeWorker w) : worker(std::move(w)) {}

    std::optional<std::size_t> selected_clip;
    std::optional<std::size_t> selection_start;
    std::optional<std::size_t> selection_end;
    bridge::BridgeWorker worker;
    engine::Session session;
    std::string status{initial_status};
    std::string transcript_filter;
    std::string start_phrase;
    std::string end_phrase;
    std::string ai_input;
    std::string folder_edit;
    std::string preset_edit;
    std::string pending_op;
    std::vector<UndoCopy> undo_stack;
    std::string title_asset_edit;
    std::string effect_asset_edit;
    Clock::time_point last_save;
    std::uint64_t tab = Tab::Transcript;
    std::uint64_t prompt_clip_count = 10;
    double max_seconds = 180.0;
    double hook_seconds_edit = 3.0;
    std::int64_t prompt_from_frame = 0;
    std::int64_t prompt_to_frame = 0;
    bool busy = false;
    bool dark_mode = true;
    bool dirty = false;
    bool connected = false;
    // A close was refused because its save failed; cleared by the next successful save.
    bool close_refused = false;
    // session.json could not be read at start-up nor moved aside: no save may replace it.
    bool never_save_over_session_file = false;
    // How often the session's timeline identity or fingerprint changed in this run. A change
    // back to an earlier timeline still counts: approvals given before it were not reviewed
    // against what came in between.
    std::uint64_t timeline_changes = 0;

    AppServices services;
    // The monotonic clock as the shell read it for the frame being drawn.
    Clock::time_point now;
    // The text of the last save; its memory serves the next one.
    engine::json::PrettyWriter save_writer;

    // Derived from the session and kept between frames (list_caches.hpp). A change of a list's
    // storage or length shows by itself; on top of that, whatever replaces Snapshot.segments
    // (snapshot, subtitles, loaded session) bumps transcript_revision, and whatever changes a
    // clip's frames or approval in place bumps clips_revision.
    TranscriptMatches transcript_matches;
    ClipCounts clip_counts;
    std::uint64_t transcript_revision = 0;
    std::uint64_t clips_revision = 0;
};

// Builds the state: the session from session.json, the edit fields from its recipe, the
// connector's worker. A missing session.json gives the default session silently. One that
// cannot be read gives the default session too, and the status line says why. It is first
// kept aside as "session-unreadable-{date}-{time}.json" in the same folder: moved there as it
// is (a regular file, or a folder, FIFO, socket or device, or a link to one, the reason then
// "not a regular file"), or, for a link to a regular file, which stays, its bytes copied there.
// When that fails, never_save_over_session_file is set. What the shared-folder rule refuses
// (platform/shared_folder.hpp) is neither read nor kept aside, and the saves refuse it too.
// Fails only when the worker thread cannot be started.
[[nodiscard]] tl::expected<AppState, platform::SystemError> new_app(AppServices services,
                                                                    Clock::time_point now);

// session.json in the program folder, asked anew on every call.
[[nodiscard]] tl::expected<std::filesystem::path, platform::SystemError> session_path(
    const AppServices& services);

// Copies the edit fields into the recipe and writes session.json through its "tmp" twin, made
// anew for each save, or a hidden temporary where the twin's name is taken; a session.json that
// is a link is written through to its target, which a temporary beside it replaces
// (platform::write_file_atomic). Success clears dirty; failure shows "Autosave failed: {}".
// Either way last_save becomes the clock's time once the write has ended. Refused while
// never_save_over_session_file is set. Returns whether the session reached the file.
bool save_session(AppState& state);

// The window is asked to close: save once, whatever the dirty flag says. Returns whether it
// may close. A failed save keeps it open with the failure in the status line; the next
// request closes it, the editor having been told.
[[nodiscard]] bool close_requested(AppState& state);

[[nodiscard]] inline bool clip_is_approved(const engine::Clip& clip) {
    return clip.approved;
}

// Keeps a copy of the clip list, with the count of timeline changes, before a change of its
// content or order.
void push_undo(AppState& state);

// Counts a change of timeline when `next`, about to replace the session's snapshot, has
// another timeline identity or fingerprint.
void note_timeline_change(AppState& state, const engine::Snapshot& next);

// Appends the clips whose identity is not yet in the list, judged against the list as it
// grows (of two equal identities only the first goes in). The occurrence search and the
// selection import add clips this way.
void append_unlisted_clips(AppState& state, std::vector<engine::Clip> clips);

// The one way a request reaches the connector. Dropped silently while busy.
void send_request(AppState& state, bridge::BridgeRequest request);

// Copies the five delivery edit fields from a recipe (start-up and every load).
void fill_edit_fields(AppState& state, const engine::Recipe& recipe);

// A session or recipe file chosen by the editor: the record, or nothing with the system's
// error text or the reading failure in the status line.
template <class T>
[[nodiscard]] std::optional<T> read_record_file(AppState& state,
                                                const std::filesystem::path& path) {
    // Only a regular file: a FIFO would hold the window, a device could fill the memory.
    auto bytes = platform::read_regular_file(path);
    if (!bytes) {
        state.status = bytes.error().text();
        return std::nullopt;
    }
    auto record = engine::read_document<T>(*bytes);
    if (!record) {
        state.status = record.error().text();
        return std::nullopt;
    }
    return std::move(*record);
}

// The text form of a path for the editor: bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}  // namespace moxtel::app
