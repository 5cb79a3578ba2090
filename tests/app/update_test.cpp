#include "app/update.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/results.hpp"
#include "engine/json/json_parse.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "engine/records/stable_id.hpp"
#include "file_faults.hpp"
#include "harness.hpp"
#include "platform/files.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;
using namespace std::chrono_literals;

engine::Clip clip(std::string id, bool approved) {
    engine::Clip c;
    c.id = std::move(id);
    c.start = 1;
    c.end = 2;
    c.approved = approved;
    c.status = "Manual transcript selection";
    return c;
}

engine::Segment segment(std::int64_t start, std::int64_t end, std::string text) {
    engine::Segment s;
    s.id = "sent-by-host";
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.source = "cam-a.mov";
    return s;
}

engine::Snapshot timeline(std::string id, std::string fingerprint,
                          std::vector<engine::Segment> segments = {}) {
    engine::Snapshot s;
    s.project = "P";
    s.timeline = "T";
    s.timeline_id = std::move(id);
    s.end = 1000;
    s.fps = 25.0;
    s.fingerprint = std::move(fingerprint);
    s.segments = std::move(segments);
    s.presets = {"H.264 Master", "ProRes"};
    return s;
}

bridge::BridgeResponse reply_with(const engine::Snapshot& snapshot) {
    auto tree = engine::json::parse_value_tree(R"({"ok":true,"snapshot":)" +
                                               engine::snapshot_to_json(snapshot) + "}");
    EXPECT_TRUE(tree);
    return *tree;
}

void install(AppState& state, const engine::Snapshot& snapshot) {
    state.pending_op = "snapshot";
    state.busy = true;
    apply_result(state, reply_with(snapshot));
}

std::string read_text(const std::filesystem::path& path) {
    return platform::read_file(path).value_or("<missing>");
}

TEST(Update, ResultsBecomeTheStatusLine) {
    struct Case {
        std::string pending_op;
        bridge::BridgeResult result;
        std::string status;
        bool connected_after;
    };
    auto parsed = [](const char* text) { return *engine::json::parse_value_tree(text); };
    const std::vector<Case> cases = {
        {"seek", parsed(R"({"ok":true,"message":"Moved"})"), "Moved", true},
        {"seek", parsed(R"({"ok":true,"message":""})"), "", true},
        {"seek", parsed(R"({"ok":true})"), "Completed", true},
        {"markers", parsed(R"({"ok":true,"message":7})"), "Completed", true},
        {"render", parsed(R"([1,2])"), "Completed", true},
        {"seek", tl::unexpected(std::string("Resolve command failed")), "Resolve command failed",
         true},
        {"snapshot", tl::unexpected(std::string("Lua connector exited: exit code: 1")),
         "Lua connector exited: exit code: 1", false},
    };
    Harness h;
    for (const Case& c : cases) {
        AppState& s = h.state();
        s.connected = true;
        s.busy = true;
        s.pending_op = c.pending_op;
        apply_result(s, c.result);
        EXPECT_FALSE(s.busy);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.connected, c.connected_after) << c.status;
        EXPECT_EQ(s.pending_op, c.pending_op);  // never cleared
    }
}

TEST(Update, AnEmptyStatusLeavesOnlyTheSeparatorAndTheCounts) {
    Harness h;
    h.state().status.clear();
    h.frame();
    EXPECT_TRUE(h.shows(""));
    EXPECT_TRUE(h.shows("0 approved / 0 clips"));
}

TEST(Update, ASnapshotIsInstalledWithIdentitiesComputedHere) {
    Harness h;
    AppState& s = h.state();
    s.selection_start = 1;
    s.selection_end = 2;
    install(s, timeline("tl-1", "fp", {segment(0, 50, "Hello there."), segment(50, 90, "Again.")}));
    EXPECT_EQ(s.status, "Connected • 2 transcript units");
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.dirty);
    EXPECT_FALSE(s.busy);
    EXPECT_FALSE(s.selection_start);
    EXPECT_FALSE(s.selection_end);
    EXPECT_EQ(s.preset_edit, "H.264 Master");
    ASSERT_EQ(s.session.snapshot.segments.size(), 2u);
    EXPECT_EQ(s.session.snapshot.segments[0].id,
              engine::make_stable_id("tl-1:cam-a.mov", 0, 50, "Hello there."));
    EXPECT_EQ(s.session.snapshot.segments[1].id,
              engine::make_stable_id("tl-1:cam-a.mov", 50, 90, "Again."));

    // A chosen preset stays; a refresh without units keeps the transcript but says 0.
    s.preset_edit = "Mine";
    install(s, timeline("tl-1", "fp"));
    EXPECT_EQ(s.preset_edit, "Mine");
    EXPECT_EQ(s.status, "Connected • 0 transcript units");
    EXPECT_EQ(s.session.snapshot.segments.size(), 2u);
}

TEST(Update, AReplyWithoutAReadableSnapshotChangesNothingButTheStatus) {
    Harness h;
    AppState& s = h.state();
    install(s, timeline("tl-1", "fp"));
    const engine::Session before = s.session;
    s.selection_start = 0;
    s.pending_op = "snapshot";
    apply_result(s, *engine::json::parse_value_tree(R"({"ok":true})"));
    EXPECT_EQ(s.status, "invalid type: null, expected struct Snapshot");
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.session, before);
    EXPECT_EQ(s.selection_start, 0u);
}

TEST(Update, LeavingATimelineWithClipsWritesItsBackupAndEmptiesTheList) {
    Harness h;
    AppState& s = h.state();
    install(s, timeline("proj/a:b\\c", "fp"));
    s.session.clips = {clip("1", true), clip("2", false), clip("3", true)};
    s.selected_clip = 1;
    const std::string old_session = engine::session_to_json(s.session);
    s.folder_edit = "not copied into the backup";

    install(s, timeline("other", "fp2"));
    EXPECT_EQ(read_text(h.folder() / "session-proj_a_b_c.json"), old_session);
    EXPECT_FALSE(std::filesystem::exists(h.folder() / "session-proj_a_b_c.tmp"));
    EXPECT_TRUE(s.session.clips.empty());
    EXPECT_FALSE(s.selected_clip);
    EXPECT_EQ(s.session.snapshot.timeline_id, "other");

    // Without clips, no backup.
    s.selected_clip = 0;
    install(s, timeline("third", "fp3"));
    EXPECT_FALSE(std::filesystem::exists(h.folder() / "session-other.json"));
    EXPECT_FALSE(s.selected_clip);
}

// Nothing may take the clips when their backup is not on disk: the session stays as it was.
TEST(Update, ABackupThatCannotBeWrittenKeepsTheSession) {
    {
        const char* in_the_way = "session-old.json";
        Harness h;
        AppState& s = h.state();
        install(s, timeline("old", "fp", {segment(0, 10, "Kept.")}));
        s.session.clips = {clip("1", true), clip("2", false)};
        s.selected_clip = 1;
        s.selection_start = 0;
        s.selection_end = 0;
        s.connected = false;
        s.dirty = false;
        s.preset_edit.clear();
        std::filesystem::create_directories(h.folder() / in_the_way / "inside");
        const engine::Session before = s.session;

        install(s, timeline("new", "fp", {segment(0, 10, "New.")}));
        EXPECT_EQ(s.status, "Backup failed: Is a directory (os error 21)") << in_the_way;
        EXPECT_EQ(s.session, before);
        EXPECT_FALSE(s.connected);
        EXPECT_FALSE(s.dirty);
        EXPECT_TRUE(s.preset_edit.empty());
        EXPECT_EQ(s.selected_clip, 1u);
        EXPECT_EQ(s.selection_start, 0u);
        EXPECT_EQ(s.selection_end, 0u);
        EXPECT_FALSE(s.busy);
    }
}

// Whatever has the name of the backup's temporary never blocks it, and is left as it was.
TEST(Update, ATakenTemporaryNameNeverBlocksTheBackup) {
    Harness h;
    AppState& s = h.state();
    install(s, timeline("old", "fp"));
    s.session.clips = {clip("1", true)};
    std::filesystem::create_directories(h.folder() / "session-old.tmp" / "inside");
    const std::string old_session = engine::session_to_json(s.session);
    install(s, timeline("new", "fp"));
    EXPECT_EQ(s.status, "Connected • 0 transcript units");
    EXPECT_EQ(read_text(h.folder() / "session-old.json"), old_session);
    EXPECT_TRUE(std::filesystem::is_directory(h.folder() / "session-old.tmp" / "inside"));
    EXPECT_EQ(testing_support::names_in(h.folder()),
              (std::vector<std::string>{"session-old.json", "session-old.tmp"}));
}

// A backup is as private as the session it copies: its read and write bits, when session.json
// is a regular file with no other name; else, as with no session.json, a plain create's. Never
// a set-id, sticky or execute bit, and never the bits of a file put in session.json's place
// after the start (a folder of mode 07777, a second name of a set-user-ID program).
TEST(Update, ABackupTakesTheBitsOfSessionJson) {
    const mode_t old_mask = ::umask(022);
    const auto bits = [](mode_t mode) {
        return [mode](const std::filesystem::path& file) {
            ASSERT_TRUE(platform::write_file(file, "{}"));
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        };
    };
    const struct {
        const char* kind;
        std::function<void(const std::filesystem::path&)> make_session;
        std::optional<mode_t> earlier_backup_bits;
        mode_t backup_bits;
    } cases[] = {
        {"private", bits(0600), std::nullopt, 0600},
        {"group", bits(0640), 0644, 0640},
        {"none", [](const std::filesystem::path&) {}, std::nullopt, 0644},
        {"none, private backup", [](const std::filesystem::path&) {}, 0600, 0644},
        {"set-id", bits(06777), std::nullopt, 0666},
        {"folder",
         [](const std::filesystem::path& file) {
             std::filesystem::create_directory(file);
             ASSERT_EQ(::chmod(file.c_str(), 07777), 0);
         },
         std::nullopt, 0644},
        {"second name of a set-user-ID program",
         [](const std::filesystem::path& file) {
             const auto program = file.parent_path() / "program";
             ASSERT_TRUE(platform::write_file(program, "#!/bin/sh\n"));
             ASSERT_EQ(::chmod(program.c_str(), 04777), 0);
             std::filesystem::create_hard_link(program, file);
         },
         std::nullopt, 0644},
    };
    for (const auto& c : cases) {
        Harness h;
        AppState& s = h.state();
        const auto session_file = h.folder() / "session.json";
        const auto backup = h.folder() / "session-old.json";
        c.make_session(session_file);
        if (c.earlier_backup_bits) {
            ASSERT_TRUE(platform::write_file(backup, "{}"));
            ASSERT_EQ(::chmod(backup.c_str(), *c.earlier_backup_bits), 0);
        }
        install(s, timeline("old", "fp"));
        s.session.clips = {clip("1", true)};
        install(s, timeline("new", "fp"));
        EXPECT_EQ(s.status, "Connected • 0 transcript units") << c.kind;
        struct stat st {};
        ASSERT_EQ(::stat(backup.c_str(), &st), 0) << c.kind;
        EXPECT_EQ(st.st_mode & 07777, c.backup_bits) << c.kind;
    }
    ::umask(old_mask);
}

// As on a full disk: the write stops part-way, and its temporary goes with it.
TEST(Update, AFailedBackupLeavesNoTemporary) {
    Harness h;
    AppState& s = h.state();
    install(s, timeline("old", "fp"));
    s.session.clips = {clip("1", true)};
    const engine::Session before = s.session;
    {
        testing_support::FileSizeLimit limit(8);
        install(s, timeline("new", "fp"));
    }
    EXPECT_EQ(s.status, "Backup failed: File too large (os error 27)");
    EXPECT_EQ(s.session, before);
    EXPECT_TRUE(testing_support::names_in(h.folder()).empty());
}

TEST(Update, BackupNamesAreFileNamesForEveryTimelineIdentity) {
    const std::string longest(242, 'x');  // "session-" + 242 + ".json" is 255 bytes
    const struct {
        std::string id;
        std::string name;
    } ordinary[] = {
        {"1f7c3e52-9a4b", "session-1f7c3e52-9a4b.json"},
        {"proj/a:b\\c", "session-proj_a_b_c.json"},
        {"", "session-.json"},
        {"caf\xc3\xa9 \xff", "session-caf\xc3\xa9 \xff.json"},
        {longest, "session-" + longest + ".json"},
    };
    for (const auto& c : ordinary) EXPECT_EQ(timeline_backup_name(c.id), c.name);

    // Too long, or holding NUL: the identity's start and a digest of all of it.
    const std::string too_long = longest + "y";
    const std::string with_nul("ab\0cd", 5);
    for (const std::string& id : {too_long, with_nul, std::string(300, 'z') + "/end"}) {
        const std::string name = timeline_backup_name(id);
        EXPECT_EQ(name, short_timeline_backup_name(id));
        EXPECT_LE(name.size(), 78u);
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_TRUE(name.ends_with(".json")) << name;
    }
    EXPECT_EQ(short_timeline_backup_name(too_long),
              "session-" + std::string(48, 'x') + "-" + engine::sha256_hex(too_long, 16) + ".json");
    EXPECT_TRUE(timeline_backup_name(with_nul).starts_with("session-ab_cd-"));
    // Control characters, malformed bytes and separators become "_", other characters stay.
    EXPECT_TRUE(
        short_timeline_backup_name("\x01/\xff\xc3\xa9:\\z").starts_with("session-___\xc3\xa9__z-"));
    // Identities that share their start keep apart.
    EXPECT_NE(timeline_backup_name(std::string(300, 'q') + "1"),
              timeline_backup_name(std::string(300, 'q') + "2"));
}

TEST(Update, ATimelineIdentityThatCannotBeAFileNameStillGetsItsBackup) {
    const std::string with_nul("ab\0cd", 5);
    for (const std::string& id : {std::string(300, 'x'), with_nul}) {
        Harness h;
        AppState& s = h.state();
        install(s, timeline(id, "fp"));
        s.session.clips = {clip("1", true)};
        const std::string old_session = engine::session_to_json(s.session);
        install(s, timeline("other", "fp"));
        EXPECT_EQ(s.status, "Connected • 0 transcript units");
        EXPECT_TRUE(s.session.clips.empty());
        const std::string name = timeline_backup_name(id);
        EXPECT_EQ(read_text(h.folder() / name), old_session) << name;
        std::size_t backups = 0;
        for (const auto& entry : std::filesystem::directory_iterator(h.folder()))
            backups += entry.path().filename().string().starts_with("session-");
        EXPECT_EQ(backups, 1u);
    }
}

// A name the system refuses is tried again in its short form. Here the folder is so deep that
// the ordinary name passes the system's limit on a path and the short one does not.
TEST(Update, ABackupNameTheSystemRefusesIsTriedInItsShortForm) {
    testing_support::TempFolder base;
    const auto folder = testing_support::deep_folder(base.path(), 4000);
    auto state = new_app(testing::test_services(folder), Clock::time_point(std::chrono::hours(1)));
    ASSERT_TRUE(state);
    AppState& s = *state;
    const std::string id(100, 'i');
    install(s, timeline(id, "fp"));
    s.session.clips = {clip("1", true)};
    const std::string old_session = engine::session_to_json(s.session);
    install(s, timeline("other", "fp"));
    EXPECT_EQ(s.status, "Connected • 0 transcript units");
    EXPECT_EQ(read_text(folder / short_timeline_backup_name(id)), old_session);
    EXPECT_TRUE(s.session.clips.empty());
}

TEST(Update, AChangedFingerprintOnTheSameTimelineAsksForReviewAgain) {
    struct Case {
        std::string old_fingerprint;
        std::string new_fingerprint;
        bool unapproved;
    };
    for (const Case& c :
         std::vector<Case>{{"fp", "fp2", true}, {"fp", "fp", false}, {"", "fp2", false}}) {
        Harness h;
        AppState& s = h.state();
        install(s, timeline("tl", c.old_fingerprint));
        s.session.clips = {clip("1", true), clip("2", true)};
        install(s, timeline("tl", c.new_fingerprint));
        ASSERT_EQ(s.session.clips.size(), 2u);
        for (const engine::Clip& kept : s.session.clips) {
            EXPECT_EQ(kept.approved, !c.unapproved) << c.old_fingerprint << c.new_fingerprint;
            EXPECT_EQ(kept.status, c.unapproved ? "Timeline changed • review required"
                                                : "Manual transcript selection");
        }
    }
}

TEST(Update, AutosaveWritesTheFirstChangeAtOnceAndLaterOnesAtMostEveryThreeSeconds) {
    Harness h;
    AppState& s = h.state();
    const auto saved = [&] { return std::filesystem::exists(h.folder() / "session.json"); };
    h.advance(60s);  // a quiet spell
    s.dirty = true;
    h.frame();
    EXPECT_TRUE(saved());
    EXPECT_FALSE(s.dirty);
    const auto first_save = s.last_save;

    h.advance(1s);
    s.session.clips.push_back(clip("x", false));
    s.dirty = true;
    h.frame();
    EXPECT_TRUE(s.dirty);
    while (s.dirty && h.now() < first_save + 5s) h.frame();
    EXPECT_FALSE(s.dirty);
    EXPECT_GE(s.last_save - first_save, 3s);
    EXPECT_LT(s.last_save - first_save, 3s + 20ms);

    // A clock that reads earlier than the last attempt never saves.
    s.dirty = true;
    h.advance(-30s);
    h.frames(3);
    EXPECT_TRUE(s.dirty);
}

TEST(Update, TheNextAutosaveCountsFromTheEndOfASlowSave) {
    Harness h;
    AppState& s = h.state();
    h.advance(60s);  // a quiet spell
    const Clock::time_point started = h.now();
    s.services.clock = [&h] { return h.now() + 5s; };  // this save takes five seconds
    s.dirty = true;
    h.frame();
    ASSERT_FALSE(s.dirty);
    EXPECT_EQ(s.last_save, started + 5s);

    // The editor goes on working as soon as the window answers again.
    s.services.clock = [&h] { return h.now(); };
    s.dirty = true;
    h.advance(started + 6s - h.now());
    h.frame();
    EXPECT_TRUE(s.dirty);  // one second after the save ended: not yet
    h.advance(started + 8s - h.now());
    h.frame();
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.last_save, started + 8s);
}

TEST(Update, AFailingAutosaveIsRetriedEveryThreeSecondsAndLosesNothing) {
    Harness h;
    AppState& s = h.state();
    // A folder that is not empty in session.json's place: every rename over it fails.
    const auto blocker = h.folder() / "session.json";
    std::filesystem::create_directories(blocker / "inside");
    h.advance(10s);
    s.session.clips.push_back(clip("typed before the failure", false));
    s.dirty = true;
    h.frame();
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    const auto failed_at = s.last_save;
    s.session.clips.push_back(clip("typed while failing", false));
    h.advance(2s);
    h.frame();
    EXPECT_EQ(s.last_save, failed_at);  // not yet
    h.advance(1s);
    h.frame();
    EXPECT_GT(s.last_save, failed_at);  // tried again
    EXPECT_TRUE(s.dirty);

    std::filesystem::remove_all(blocker);
    h.advance(3s);
    h.frame();
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    auto on_disk = engine::read_session(read_text(h.folder() / "session.json"));
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->clips.size(), 2u);
}

TEST(Update, CtrlZRestoresTheNewestCopyAndCtrlSSavesEvenWhenClean) {
    Harness h;
    AppState& s = h.state();
    h.press_ctrl('Z');  // nothing to undo
    EXPECT_FALSE(s.dirty);

    push_undo(s);
    s.session.clips.push_back(clip("new", false));
    s.selected_clip = 0;
    h.press_ctrl('Z');
    EXPECT_TRUE(s.session.clips.empty());
    EXPECT_FALSE(s.selected_clip);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.status.substr(0, 6), "Open a");

    h.press_ctrl('S');
    EXPECT_FALSE(s.dirty);
    std::filesystem::remove(h.folder() / "session.json");
    h.press_ctrl('S');
    EXPECT_TRUE(std::filesystem::exists(h.folder() / "session.json"));
}

// A copy recorded before a refresh or a change of timeline comes back for review, also when
// the timeline has changed back since; within the same timeline and fingerprint undo brings
// back exactly what was recorded.
TEST(Update, UndoBringsBackApprovalsOnlyUnderTheTimelineTheyWereGivenOn) {
    struct Refresh {
        std::string timeline_id;
        std::string fingerprint;
    };
    struct Case {
        std::vector<Refresh> refreshes;
        bool review;
    };
    for (const Case& c : std::vector<Case>{
             {{{"tl-a", "fp-1"}}, false},
             {{{"tl-a", "fp-2"}}, true},
             {{{"tl-b", "fp-1"}}, true},
             {{{"tl-a", "fp-2"}, {"tl-a", "fp-1"}}, true},
             {{{"tl-b", "fp-1"}, {"tl-a", "fp-1"}}, true},
             {{{"tl-a", "fp-1"}, {"tl-a", "fp-1"}}, false},
         }) {
        std::string trace;
        for (const Refresh& r : c.refreshes) trace += r.timeline_id + " " + r.fingerprint + "; ";
        SCOPED_TRACE(trace);
        testing_support::TempFolder host_folder;
        HarnessOptions options;
        options.host_timeline =
            testing::write_timeline(host_folder.path(), timeline("tl-a", "fp-1"));
        Harness h(options);
        AppState& s = h.state();
        h.click("Top/↻ Connect / refresh");
        ASSERT_TRUE(h.wait_idle());
        s.session.clips = {clip("1", true), clip("2", true)};
        push_undo(s);  // as a delete does before it removes the clip
        s.session.clips.pop_back();

        for (const Refresh& r : c.refreshes) {
            testing::write_timeline(host_folder.path(), timeline(r.timeline_id, r.fingerprint));
            h.click("Top/↻ Connect / refresh");
            ASSERT_TRUE(h.wait_idle());
            ASSERT_EQ(s.status, "Connected • 0 transcript units");
        }
        h.press_ctrl('Z');
        ASSERT_EQ(s.session.clips.size(), 2u);
        for (const engine::Clip& back : s.session.clips) {
            EXPECT_EQ(back.approved, !c.review);
            EXPECT_EQ(back.status, c.review ? "Timeline changed • review required"
                                            : "Manual transcript selection");
        }
        EXPECT_EQ(s.session.clips[0].id, "1");
        EXPECT_TRUE(s.dirty);
        EXPECT_TRUE(s.undo_stack.empty());
    }
}

TEST(Update, ARequestWhileBusyIsDroppedWithoutAMessage) {
    HarnessOptions options;
    options.host_mode = "sleep:300,reply";
    Harness h(options);
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.state().busy);
    engine::json::Object seek;
    seek.insert_or_assign("op", "seek");
    send_request(h.state(), seek);
    EXPECT_EQ(h.state().pending_op, "snapshot");
    EXPECT_EQ(h.state().status, "Working in Resolve…");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.state().status, "Connected • 320 transcript units");
}

TEST(Update, VisualsFollowTheDarkCheckBoxWithoutTouchingTheSession) {
    Harness h;
    h.frame();
    const ImVec4 dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_NEAR(dark.x * 255.0f, 30.0f, 0.01f);
    EXPECT_NEAR(dark.z * 255.0f, 37.0f, 0.01f);
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_Header].y * 255.0f, 99.0f, 0.01f);

    h.click("Top/Dark");
    EXPECT_FALSE(h.state().dark_mode);
    EXPECT_FALSE(h.state().dirty);
    h.frame();
    const ImVec4 light = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_NEAR(light.x * 255.0f, 250.0f, 0.01f);
    EXPECT_NEAR(light.z * 255.0f, 253.0f, 0.01f);
    EXPECT_NEAR(ImGui::GetStyle().Colors[ImGuiCol_Header].x * 255.0f, 105.0f, 0.01f);
}

}  // namespace
}  // namespace moxtel::app
