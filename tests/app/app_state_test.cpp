#include "app/app_state.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/results.hpp"
#include "app/side_panel.hpp"
#include "bridge/channel.hpp"
#include "engine/json/json_parse.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "file_faults.hpp"
#include "harness.hpp"
#include "platform/files.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;

engine::Clip clip(std::string id, bool approved = false) {
    engine::Clip c;
    c.id = std::move(id);
    c.title = "Clip " + c.id;
    c.start = 10;
    c.end = 20;
    c.approved = approved;
    return c;
}

std::string read_text(const std::filesystem::path& path) {
    return platform::read_file(path).value_or("<missing>");
}

TEST(AppState, NewAppStartsWithTheInitialValues) {
    Harness h;
    const AppState& s = h.state();
    EXPECT_FALSE(s.selected_clip);
    EXPECT_FALSE(s.selection_start);
    EXPECT_FALSE(s.selection_end);
    EXPECT_EQ(s.session, engine::Session{});
    EXPECT_EQ(s.session.recipe.hook_seconds, 3.0);
    EXPECT_EQ(s.status,
              "Open a timeline in Resolve, then connect. Saved selections require a fresh "
              "connection.");
    EXPECT_TRUE(s.transcript_filter.empty() && s.start_phrase.empty() && s.end_phrase.empty());
    EXPECT_TRUE(s.ai_input.empty() && s.pending_op.empty() && s.undo_stack.empty());
    EXPECT_TRUE(s.folder_edit.empty() && s.preset_edit.empty());
    EXPECT_TRUE(s.title_asset_edit.empty() && s.effect_asset_edit.empty());
    EXPECT_EQ(s.last_save, h.now());
    EXPECT_EQ(s.tab, Tab::Transcript);
    EXPECT_EQ(s.prompt_clip_count, 10u);
    EXPECT_EQ(s.max_seconds, 180.0);
    EXPECT_EQ(s.hook_seconds_edit, 3.0);
    EXPECT_EQ(s.prompt_from_frame, 0);
    EXPECT_EQ(s.prompt_to_frame, 0);
    EXPECT_FALSE(s.busy);
    EXPECT_TRUE(s.dark_mode);
    EXPECT_FALSE(s.dirty);
    EXPECT_FALSE(s.connected);
}

// The harness's wall clock names the kept file.
constexpr const char* kept_name = "session-unreadable-2024-03-05-140709.json";

// The status line of a program started in `folder`, and the state for more checks.
AppState start_in(const std::filesystem::path& folder) {
    auto state = new_app(testing::test_services(folder), Clock::time_point(std::chrono::hours(1)));
    EXPECT_TRUE(state);
    return std::move(*state);
}

engine::Session worked_session() {
    engine::Session session;
    session.snapshot.timeline_id = "tl";
    session.snapshot.segments = {{"S_1", 0, 50, "Hello there.", "Ana", "cam A", false}};
    session.clips = {clip("a", true), clip("b", true)};
    session.recipe.folder = "/renders";
    return session;
}

TEST(AppState, AnUnreadableSessionFileIsKeptAsideAndTheStatusSaysWhy) {
    const std::string whole = engine::session_to_json(worked_session());
    std::string no_prompt_mode = whole;
    const std::string prompt_mode = ",\n    \"prompt_mode\": 0";
    no_prompt_mode.erase(no_prompt_mode.find(prompt_mode), prompt_mode.size());
    const struct {
        std::string bytes;
        std::string reason;
    } cases[] = {
        {whole.substr(0, whole.size() / 2), "EOF while parsing a string at line 33 column 17"},
        {"\xef\xbb\xbf" + whole, "expected value at line 1 column 1"},
        {no_prompt_mode, "missing field `prompt_mode` at line 64 column 3"},
        {"[1,2,3]", "invalid type: integer `1`, expected struct Snapshot at line 1 column 2"},
        {"\xff", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        HarnessOptions options;
        options.session_json = c.bytes;
        Harness h(options);
        h.frame();
        EXPECT_EQ(h.state().status, fmt::format("session.json could not be read ({}); it was kept "
                                                "as session-unreadable-2024-03-05-140709.json.",
                                                c.reason));
        EXPECT_EQ(h.state().session, engine::Session{});
        EXPECT_FALSE(h.state().never_save_over_session_file);
        EXPECT_EQ(read_text(h.folder() / kept_name), c.bytes);
        EXPECT_FALSE(std::filesystem::exists(h.folder() / "session.json"));
        // Saving writes a fresh session.json beside the kept file.
        h.press_ctrl('S');
        EXPECT_EQ(read_text(h.folder() / "session.json"),
                  engine::session_to_json(engine::Session{}));
        EXPECT_EQ(read_text(h.folder() / kept_name), c.bytes);
    }
}

TEST(AppState, AKeptSessionFileNeverReplacesAnEarlierOne) {
    testing_support::TempFolder folder;
    ASSERT_TRUE(platform::write_file(folder / "session.json", "third"));
    ASSERT_TRUE(platform::write_file(folder / kept_name, "first"));
    ASSERT_TRUE(
        platform::write_file(folder / "session-unreadable-2024-03-05-140709-2.json", "second"));
    AppState state = start_in(folder.path());
    EXPECT_EQ(state.status,
              "session.json could not be read (expected ident at line 1 column 2); it was kept as "
              "session-unreadable-2024-03-05-140709-3.json.");
    EXPECT_EQ(read_text(folder / kept_name), "first");
    EXPECT_EQ(read_text(folder / "session-unreadable-2024-03-05-140709-2.json"), "second");
    EXPECT_EQ(read_text(folder / "session-unreadable-2024-03-05-140709-3.json"), "third");
}

TEST(AppState, AMissingOrEmptySessionFileStaysSilent) {
    testing_support::TempFolder folder;
    AppState state = start_in(folder.path());
    EXPECT_EQ(state.status, initial_status);
    EXPECT_TRUE(testing_support::names_in(folder.path()).empty());

    // An empty file holds no work: it is simply replaced by the first save.
    ASSERT_TRUE(platform::write_file(folder / "session.json", ""));
    AppState empty = start_in(folder.path());
    EXPECT_EQ(empty.status, initial_status);
    EXPECT_EQ(empty.session, engine::Session{});
    EXPECT_EQ(testing_support::names_in(folder.path()), std::vector<std::string>{"session.json"});
}

// Root reads any file: the program runs without privileges to meet a file it cannot read.
TEST(AppState, ASessionFileWithoutReadPermissionIsKeptAside) {
    testing_support::TempFolder folder;
    const std::string bytes = engine::session_to_json(worked_session());
    ASSERT_TRUE(platform::write_file(folder / "session.json", bytes));
    ASSERT_EQ(::chmod((folder / "session.json").c_str(), 0), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    auto status = testing_support::run_unprivileged([&] { return start_in(folder.path()).status; });
    if (!status) GTEST_SKIP() << "cannot run a process without privileges";
    EXPECT_EQ(*status,
              "session.json could not be read (Permission denied (os error 13)); it was kept as "
              "session-unreadable-2024-03-05-140709.json.");
    EXPECT_EQ(read_text(folder / kept_name), bytes);
    EXPECT_EQ(testing_support::names_in(folder.path()), std::vector<std::string>{kept_name});
}

// A folder, FIFO, socket or device, or a link to one, would fail every save: it goes aside
// under the name an unreadable session gets, as it is, and the first save makes a regular file.
TEST(AppState, ASessionFileThatIsNoRegularFileIsMovedAsideAsItIs) {
    const struct {
        const char* kind;
        std::function<void(const std::filesystem::path&)> make;
        std::filesystem::file_type type;
    } cases[] = {
        {"FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         std::filesystem::file_type::fifo},
        {"socket", [](const auto& file) { testing_support::make_socket(file); },
         std::filesystem::file_type::socket},
        {"link to a device",
         [](const auto& file) { std::filesystem::create_symlink("/dev/null", file); },
         std::filesystem::file_type::symlink},
        {"folder",
         [](const auto& file) {
             std::filesystem::create_directory(file);
             ASSERT_TRUE(platform::write_file(file / "inside.json", "kept"));
         },
         std::filesystem::file_type::directory},
        {"link to a folder",
         [](const auto& file) { std::filesystem::create_directory_symlink("..", file); },
         std::filesystem::file_type::symlink},
    };
    for (const auto& c : cases) {
        testing_support::TempFolder folder;
        const auto session_file = folder / "session.json";
        c.make(session_file);
        AppState state = testing_support::without_waiting_on(
            session_file, [&] { return start_in(folder.path()); });
        // The system's "Invalid argument" or "Is a directory" would tell the editor nothing.
        EXPECT_EQ(state.status,
                  "session.json could not be read (not a regular file); it was kept as "
                  "session-unreadable-2024-03-05-140709.json.")
            << c.kind;
        EXPECT_EQ(std::filesystem::symlink_status(folder / kept_name).type(), c.type) << c.kind;
        EXPECT_FALSE(state.never_save_over_session_file) << c.kind;
        state.session.clips = {clip("new")};
        EXPECT_TRUE(save_session(state)) << c.kind << ": " << state.status;
        EXPECT_EQ(std::filesystem::symlink_status(session_file).type(),
                  std::filesystem::file_type::regular)
            << c.kind;
        EXPECT_EQ(read_text(session_file), engine::session_to_json(state.session)) << c.kind;
        EXPECT_EQ(testing_support::names_in(folder.path()),
                  (std::vector<std::string>{kept_name, "session.json"}))
            << c.kind;
    }
}

// A session.json linked into a synced folder that cannot be read stays a link: its bytes are
// copied aside, no wider than the file they come from, and the saves go on into its target.
TEST(AppState, AnUnreadableSessionFileThatIsALinkStaysALink) {
    testing_support::TempFolder base;
    const auto folder = base / "app";
    const auto target = base / "synced" / "work.json";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(target.parent_path());
    ASSERT_TRUE(platform::write_file(target, "{\"broken"));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink("../synced/work.json", folder / "session.json");
    AppState state = start_in(folder);
    EXPECT_EQ(state.status,
              "session.json could not be read (EOF while parsing a string at line 1 column 8); it "
              "was kept as session-unreadable-2024-03-05-140709.json.");
    EXPECT_FALSE(state.never_save_over_session_file);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "session.json"));
    EXPECT_EQ(std::filesystem::symlink_status(folder / kept_name).type(),
              std::filesystem::file_type::regular);
    EXPECT_EQ(read_text(folder / kept_name), "{\"broken");
    struct stat st {};
    ASSERT_EQ(::stat((folder / kept_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    state.session = worked_session();
    EXPECT_TRUE(save_session(state)) << state.status;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "session.json"));
    EXPECT_EQ(read_text(target), engine::session_to_json(state.session));
    EXPECT_EQ(testing_support::names_in(folder),
              (std::vector<std::string>{kept_name, "session.json"}));
    EXPECT_EQ(testing_support::names_in(target.parent_path()),
              std::vector<std::string>{"work.json"});
}

// Without its copy, the unreadable target is never saved over.
TEST(AppState, AnUnreadableLinkedSessionThatCannotBeCopiedIsLeftAlone) {
    testing_support::TempFolder base;
    // So deep that the kept name passes the system's limit on a path.
    const auto folder = testing_support::deep_folder(base.path(), 4070);
    const auto target = base / "work.json";
    ASSERT_TRUE(platform::write_file(target, "{\"broken"));
    std::filesystem::create_symlink(target, folder / "session.json");
    AppState state = start_in(folder);
    EXPECT_EQ(state.status,
              "session.json could not be read (EOF while parsing a string at line 1 column 8) nor "
              "kept aside (File name too long (os error 36)); it will not be overwritten.");
    EXPECT_TRUE(state.never_save_over_session_file);
    state.session = worked_session();
    EXPECT_FALSE(save_session(state));
    EXPECT_EQ(read_text(target), "{\"broken");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "session.json"));
    EXPECT_EQ(testing_support::names_in(folder), std::vector<std::string>{"session.json"});
}

// When the file cannot be moved aside, no save replaces it. Here its folder is so deep that
// the kept name passes the system's limit on a path while session.json stays within it.
TEST(AppState, ASessionFileThatCannotBeMovedAsideIsNeverOverwritten) {
    testing_support::TempFolder base;
    const auto folder = testing_support::deep_folder(base.path(), 4070);
    ASSERT_TRUE(platform::write_file(folder / "session.json", "{\"snapshot\":"));
    AppState state = start_in(folder);
    EXPECT_EQ(state.status,
              "session.json could not be read (EOF while parsing a value at line 1 column 12) nor "
              "kept aside (File name too long (os error 36)); it will not be overwritten.");
    EXPECT_TRUE(state.never_save_over_session_file);
    state.session.clips = {clip("new")};
    state.dirty = true;
    const Clock::time_point before = state.last_save;
    save_session(state);
    EXPECT_EQ(state.status,
              "Autosave failed: session.json could not be read at start-up and will not be "
              "overwritten.");
    EXPECT_TRUE(state.dirty);
    EXPECT_NE(state.last_save, before);
    EXPECT_FALSE(close_requested(state));
    EXPECT_TRUE(close_requested(state));
    EXPECT_EQ(read_text(folder / "session.json"), "{\"snapshot\":");
    EXPECT_EQ(testing_support::names_in(folder), std::vector<std::string>{"session.json"});
}

TEST(AppState, AStoredSessionComesBackWithApprovalsAndTheRecipeInTheEditFields) {
    engine::Session stored;
    stored.snapshot.timeline_id = "tl";
    stored.clips = {clip("a", true), clip("b")};
    stored.recipe.folder = "/renders";
    stored.recipe.preset = "H.264 Master";
    stored.recipe.title_asset = "T1";
    stored.recipe.effect_asset = "E1";
    stored.recipe.hook_seconds = 4.5;
    HarnessOptions options;
    options.session_json = engine::session_to_json(stored);
    Harness h(options);
    h.frame();
    EXPECT_EQ(h.state().session, stored);
    EXPECT_EQ(h.state().folder_edit, "/renders");
    EXPECT_EQ(h.state().preset_edit, "H.264 Master");
    EXPECT_EQ(h.state().title_asset_edit, "T1");
    EXPECT_EQ(h.state().effect_asset_edit, "E1");
    EXPECT_EQ(h.state().hook_seconds_edit, 4.5);
    EXPECT_FALSE(h.state().connected);
    EXPECT_TRUE(h.shows("1 approved / 2 clips"));
}

TEST(AppState, SaveWritesThroughTheTwinCopiesTheEditFieldsAndKeepsTheStatus) {
    Harness h;
    AppState& s = h.state();
    s.session.clips = {clip("a")};
    s.folder_edit = "/out";
    s.preset_edit = "ProRes";
    s.title_asset_edit = "T";
    s.effect_asset_edit = "E";
    s.hook_seconds_edit = 7.25;
    s.dirty = true;
    s.status = "unchanged";
    h.advance(std::chrono::seconds(1));
    h.frame();  // sets state.now
    save_session(s);
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.status, "unchanged");
    EXPECT_EQ(s.last_save, h.now());  // when the save ended
    EXPECT_FALSE(std::filesystem::exists(h.folder() / "session.tmp"));
    auto saved = engine::read_session(read_text(h.folder() / "session.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recipe.folder, "/out");
    EXPECT_EQ(saved->recipe.preset, "ProRes");
    EXPECT_EQ(saved->recipe.title_asset, "T");
    EXPECT_EQ(saved->recipe.effect_asset, "E");
    EXPECT_EQ(saved->recipe.hook_seconds, 7.25);
    EXPECT_EQ(*saved, s.session);
}

TEST(AppState, AFailedSaveReportsTheSystemErrorAndStaysDirty) {
    Harness h;
    AppState& s = h.state();
    // A folder that is not empty in session.json's place, put there after the start: the
    // rename fails, whoever runs the test, and the twin written stays.
    std::filesystem::create_directories(h.folder() / "session.json" / "inside");
    s.dirty = true;
    h.advance(std::chrono::seconds(1));
    h.frame();
    save_session(s);
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.last_save, h.now());  // when the save ended
    EXPECT_TRUE(std::filesystem::is_directory(h.folder() / "session.json" / "inside"));
    EXPECT_EQ(read_text(h.folder() / "session.tmp"), engine::session_to_json(s.session));
}

// Whatever has the twin's name, anyone's, in any folder, never blocks a save, nor the close:
// the session goes through a fresh hidden name, and what stood there stays as it was.
TEST(AppState, ATakenTwinNameNeverBlocksTheSave) {
    const struct {
        const char* kind;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"folder", [](const auto& twin) { std::filesystem::create_directories(twin / "inside"); }},
        {"FIFO", [](const auto& twin) { ASSERT_EQ(::mkfifo(twin.c_str(), 0600), 0); }},
        {"link", [](const auto& twin) { std::filesystem::create_symlink("/dev/null", twin); }},
    };
    for (const auto& c : cases) {
        Harness h;
        AppState& s = h.state();
        const auto twin = h.folder() / "session.tmp";
        c.make(twin);
        const auto type = std::filesystem::symlink_status(twin).type();
        s.session.clips = {clip("edited since the start")};
        s.dirty = true;
        EXPECT_TRUE(close_requested(s)) << c.kind << ": " << s.status;
        EXPECT_FALSE(s.dirty) << c.kind;
        auto saved = engine::read_session(read_text(h.folder() / "session.json"));
        ASSERT_TRUE(saved) << c.kind;
        EXPECT_EQ(saved->clips.size(), 1u) << c.kind;
        EXPECT_EQ(std::filesystem::symlink_status(twin).type(), type) << c.kind;
        EXPECT_EQ(testing_support::names_in(h.folder()),
                  (std::vector<std::string>{"session.json", "session.tmp"}))
            << c.kind;
    }
}

// A save over a second name of a set-user-ID program makes a plain data file: only a regular
// session file with no other name passes its read and write bits on.
TEST(AppState, ASaveNeverTakesTheBitsOfAnotherNamesFile) {
    const mode_t old_mask = ::umask(022);
    testing_support::TempFolder base;
    const auto folder = base / "app";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(platform::write_file(base / "program", "#!/bin/sh\n"));
    ASSERT_EQ(::chmod((base / "program").c_str(), 04755), 0);
    AppState state = start_in(folder);
    std::filesystem::create_hard_link(base / "program", folder / "session.json");
    state.session = worked_session();
    EXPECT_TRUE(save_session(state)) << state.status;
    struct stat st {};
    ASSERT_EQ(::stat((folder / "session.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(::stat((base / "program").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
    EXPECT_EQ(read_text(base / "program"), "#!/bin/sh\n");
    ::umask(old_mask);
}

// A session.json linked into a synced folder stays a link: its target takes the new session.
TEST(AppState, ASessionFileThatIsALinkIsSavedThroughIt) {
    testing_support::TempFolder folder;
    std::filesystem::create_directory(folder / "synced");
    const auto target = folder / "synced" / "moxtel.json";
    ASSERT_TRUE(platform::write_file(target, engine::session_to_json(worked_session())));
    std::filesystem::create_symlink(target, folder / "session.json");
    AppState state = start_in(folder.path());
    EXPECT_EQ(state.session, worked_session());
    state.session.clips = {clip("new")};
    state.dirty = true;
    state.status = "unchanged";
    EXPECT_TRUE(save_session(state));
    EXPECT_EQ(state.status, "unchanged");
    EXPECT_FALSE(state.dirty);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "session.json"));
    EXPECT_EQ(read_text(target), engine::session_to_json(state.session));
    EXPECT_EQ(testing_support::names_in(folder.path()),
              (std::vector<std::string>{"session.json", "synced"}));
    EXPECT_EQ(testing_support::names_in(folder / "synced"),
              std::vector<std::string>{"moxtel.json"});
}

// The saved file keeps its bits, and a twin left by a failed save, wider and still open
// somewhere, never receives the session.
TEST(AppState, SaveKeepsTheFilesBitsAndNeverReusesALeftoverTwin) {
    Harness h;
    AppState& s = h.state();
    const auto file = h.folder() / "session.json";
    const auto twin = h.folder() / "session.tmp";
    ASSERT_TRUE(platform::write_file(file, "{}"));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(platform::write_file(twin, "left by a failed save"));
    ASSERT_EQ(::chmod(twin.c_str(), 0644), 0);
    const int reader = ::open(twin.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    s.session.clips = {clip("private")};
    EXPECT_TRUE(save_session(s));
    std::string seen(64, '\0');
    const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    seen.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(seen, "left by a failed save");
    EXPECT_EQ(read_text(file), engine::session_to_json(s.session));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(twin));
}

// In a program folder anyone may write to, with the sticky bit set, another user's link is
// not followed: neither by the autosave nor by "Save session as…". Root follows any link, so
// the program runs without privileges.
TEST(AppState, AnotherUsersLinkInASharedFolderIsNotWrittenThrough) {
    testing_support::TempFolder base;
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    const auto shared = base / "shared";
    const auto real = base / "real";
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(real);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0777), 0);
    const std::string kept = engine::session_to_json(worked_session());
    for (const char* name : {"session.json", "export.json"}) {
        ASSERT_TRUE(platform::write_file(real / name, kept));
        ASSERT_EQ(::chmod((real / name).c_str(), 0666), 0);
        std::filesystem::create_symlink(real / name, shared / name);
        ASSERT_EQ(::lchown((shared / name).c_str(), 1, 1), 0);
    }
    auto statuses = testing_support::run_unprivileged([&] {
        AppState state = start_in(shared);
        save_session(state);
        std::string texts = state.status + "|";
        save_session_to(state, shared / "export.json");
        return texts + state.status;
    });
    if (!statuses) GTEST_SKIP() << "cannot run a process without privileges";
    EXPECT_EQ(*statuses,
              "Autosave failed: session.json belongs to another user and is not followed|"
              "export.json belongs to another user and is not followed");
    for (const char* name : {"session.json", "export.json"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(shared / name)) << name;
        EXPECT_EQ(read_text(real / name), kept) << name;
    }
    EXPECT_EQ(testing_support::names_in(shared),
              (std::vector<std::string>{"export.json", "session.json"}));
}

// In a program folder anyone may write to, with the sticky bit set, another user's session.json
// (a link to the editor's own session, or a regular file) is never read, moved or saved over,
// each way round: the program as root meets nobody's entries, and as nobody root's. A new
// session starts and the status line says why; a backup name another user took is refused
// and the clips stay, while a free one holds the editor's own work, as the editor's file.
TEST(AppState, AnotherUsersSessionFilesInASharedFolderAreNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    constexpr uid_t third = 1;
    const std::string private_session = engine::session_to_json(worked_session());
    engine::Session theirs;
    theirs.clips = {clip("theirs")};
    const std::string planted_session = engine::session_to_json(theirs);
    for (const auto& [follower, planter] : {std::pair<uid_t, uid_t>{0u, testing_support::nobody},
                                            std::pair<uid_t, uid_t>{testing_support::nobody, 0u}}) {
        for (const char* kind : {"link", "file"}) {
            const std::string name = std::to_string(follower) + " meets a " + kind;
            testing_support::TempFolder base;
            ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
            const auto shared = base / "shared";
            const auto own = base / "own";
            std::filesystem::create_directory(shared);
            std::filesystem::create_directory(own);
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(::chown(shared.c_str(), third, third), 0);
            ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
            ASSERT_EQ(::chown(own.c_str(), follower, follower), 0);
            const auto target = own / "session.json";
            ASSERT_TRUE(platform::write_file(target, private_session));
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            ASSERT_EQ(::chown(target.c_str(), follower, follower), 0);
            if (kind == std::string("link")) {
                std::filesystem::create_symlink(target, shared / "session.json");
            } else {
                ASSERT_TRUE(platform::write_file(shared / "session.json", planted_session));
                ASSERT_EQ(::chmod((shared / "session.json").c_str(), 0666), 0);
            }
            ASSERT_EQ(::lchown((shared / "session.json").c_str(), planter, planter), 0);
            // Written with umask 077, as the other user's own backup would be.
            ASSERT_TRUE(platform::write_file(shared / "session-mine.json", "their backup"));
            ASSERT_EQ(::chmod((shared / "session-mine.json").c_str(), 0600), 0);
            ASSERT_EQ(::chown((shared / "session-mine.json").c_str(), planter, planter), 0);

            auto run = [&] {
                AppState state = start_in(shared);
                std::string texts = state.status + "|" + std::to_string(state.session.clips.size());
                // The editor's own work on a timeline, then another timeline: the backup.
                for (const char* timeline : {"mine", "free"}) {
                    engine::Session own_work;
                    own_work.snapshot.timeline_id = timeline;
                    own_work.clips = {clip("own")};
                    state.session = own_work;
                    engine::Snapshot next;
                    next.timeline_id = "next";
                    state.pending_op = "snapshot";
                    apply_result(state,
                                 *engine::json::parse_value_tree(
                                     R"({"snapshot":)" + engine::snapshot_to_json(next) + "}"));
                    texts += "|" + state.status + "|" + std::to_string(state.session.clips.size());
                }
                save_session(state);
                return texts + "|" + state.status;
            };
            const auto texts = follower == 0 ? run() : testing_support::run_unprivileged(run);
            if (!texts) GTEST_SKIP() << "cannot run a process without privileges";
            EXPECT_EQ(*texts,
                      "session.json could not be read (session.json belongs to another user and "
                      "is not followed); a new session was started.|0|Backup failed: "
                      "session-mine.json belongs to another user and is not followed|1|Connected "
                      "• 0 transcript units|0|Autosave failed: session.json belongs to another "
                      "user and is not followed")
                << name;
            EXPECT_EQ(read_text(target), private_session) << name;
            if (kind == std::string("link")) {
                EXPECT_TRUE(std::filesystem::is_symlink(shared / "session.json")) << name;
            } else {
                EXPECT_EQ(read_text(shared / "session.json"), planted_session) << name;
            }
            EXPECT_EQ(read_text(shared / "session-mine.json"), "their backup") << name;
            auto backup = engine::read_session(read_text(shared / "session-free.json"));
            ASSERT_TRUE(backup) << name;
            ASSERT_EQ(backup->clips.size(), 1u) << name;
            EXPECT_EQ(backup->clips[0].id, "own") << name;
            struct stat st {};
            ASSERT_EQ(::stat((shared / "session-free.json").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, follower) << name;
            EXPECT_EQ(testing_support::names_in(shared),
                      (std::vector<std::string>{"session-free.json", "session-mine.json",
                                                "session.json"}))
                << name;
        }
    }
}

TEST(AppState, ClosingSavesAnUnchangedSessionAndCloses) {
    Harness h;
    ASSERT_FALSE(h.state().dirty);
    EXPECT_TRUE(close_requested(h.state()));
    EXPECT_EQ(read_text(h.folder() / "session.json"), engine::session_to_json(engine::Session{}));
}

TEST(AppState, ACloseSaveFailsKeepsTheWindowOnceWithTheFailureShown) {
    Harness h;
    AppState& s = h.state();
    // A folder that is not empty in session.json's place: every rename over it fails.
    const auto blocker = h.folder() / "session.json";
    const auto make_blocker = [&] { std::filesystem::create_directories(blocker / "inside"); };
    make_blocker();
    s.session.clips = {clip("unsaved")};
    s.dirty = true;
    EXPECT_FALSE(close_requested(s));
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(s.dirty);
    h.frame();
    EXPECT_TRUE(h.shows("Autosave failed: Is a directory (os error 21)"));
    EXPECT_TRUE(close_requested(s));  // told: the second request closes
    EXPECT_TRUE(std::filesystem::is_directory(blocker / "inside"));

    // A good save in between: a new failure at close is shown again before the window goes.
    std::filesystem::remove_all(blocker);
    save_session(s);
    std::filesystem::remove(blocker);
    make_blocker();
    s.status = "working";
    EXPECT_FALSE(close_requested(s));
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(close_requested(s));

    // A close whose save works closes at once.
    std::filesystem::remove_all(blocker);
    EXPECT_TRUE(close_requested(s));
    auto saved = engine::read_session(read_text(h.folder() / "session.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->clips.size(), 1u);
}

TEST(AppState, UndoKeepsTheNewestTwentyCopies) {
    Harness h;
    AppState& s = h.state();
    for (int i = 0; i < 21; ++i) {
        push_undo(s);
        s.session.clips.push_back(clip(std::to_string(i)));
    }
    ASSERT_EQ(s.undo_stack.size(), 20u);
    EXPECT_EQ(s.undo_stack.front().clips.size(),
              1u);  // the copy taken before the first push is gone
    EXPECT_EQ(s.undo_stack.back().clips.size(), 20u);
    for (int i = 0; i < 25; ++i) h.press_ctrl('Z');
    EXPECT_EQ(s.session.clips.size(), 1u);
    EXPECT_TRUE(s.undo_stack.empty());
}

TEST(AppState, SendRequestRecordsTheOperationOrReportsAClosedChannel) {
    Harness h;
    AppState& s = h.state();
    engine::json::Object seek;
    seek.insert_or_assign("op", "seek");
    s.busy = true;
    s.status = "before";
    send_request(s, seek);  // dropped silently while busy
    EXPECT_EQ(s.status, "before");
    EXPECT_TRUE(s.pending_op.empty());

    s.busy = false;
    {
        // A worker that is gone: the request channel has no receiving end.
        auto [sender, receiver] = bridge::make_channel<bridge::BridgeRequest>(1);
        s.worker.request_sender = std::move(sender);
    }
    engine::json::Object no_op;
    no_op.insert_or_assign("op", 5);
    send_request(s, no_op);
    EXPECT_EQ(s.status, "sending on a closed channel");
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.pending_op, "");
}

TEST(AppState, PathTextReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(path_text("/tmp/caf\xc3\xa9.srt"), "/tmp/café.srt");
    EXPECT_EQ(path_text("/tmp/a\xff"
                        "b.srt"),
              "/tmp/a\xef\xbf\xbd"
              "b.srt");
}

// session.json is always one whole file, old or new, whenever the saving process dies.
TEST(AppState, KillingTheProcessDuringSavesNeverLeavesATornSessionFile) {
    Harness h;
    AppState& s = h.state();
    engine::Session small;
    small.snapshot.timeline_id = "small";
    engine::Session large;
    large.snapshot.timeline_id = "large";
    for (int i = 0; i < 3000; ++i) large.clips.push_back(clip("clip-" + std::to_string(i)));
    const std::string small_json = engine::session_to_json(small);
    const std::string large_json = engine::session_to_json(large);
    s.session = small;
    save_session(s);

    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                s.session = i % 2 == 0 ? large : small;
                save_session(s);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = read_text(h.folder() / "session.json");
        ASSERT_TRUE(now == small_json || now == large_json) << "round " << round;
    }
}

}  // namespace
}  // namespace moxtel::app
