#include "app/app_state.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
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

TEST(AppState, AnUnreadableSessionFileGivesTheDefaultSessionSilentlyAndStaysUntilTheFirstSave) {
    const std::string other_shape = R"({"project":"not a session"})";
    for (const std::string& bytes : {std::string(), std::string("{\"snapshot\":{"),
                                     std::string("[1,2,3]"), other_shape, std::string("\xff")}) {
        HarnessOptions options;
        options.session_json = bytes;
        Harness h(options);
        h.frames(2);
        EXPECT_EQ(h.state().session, engine::Session{}) << bytes;
        EXPECT_EQ(h.state().status.substr(0, 22), "Open a timeline in Res");
        // Nothing is written before the first save, even after a quiet spell.
        h.advance(std::chrono::seconds(10));
        h.frame();
        EXPECT_EQ(read_text(h.folder() / "session.json"), bytes);
        h.press_ctrl('S');
        EXPECT_EQ(read_text(h.folder() / "session.json"),
                  engine::session_to_json(engine::Session{}));
    }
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
    // A folder in the twin's place: the twin cannot be written, whoever runs the test.
    std::filesystem::create_directory(h.folder() / "session.tmp");
    s.dirty = true;
    h.advance(std::chrono::seconds(1));
    h.frame();
    save_session(s);
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.last_save, h.now());  // when the save ended
    EXPECT_FALSE(std::filesystem::exists(h.folder() / "session.json"));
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
    const auto blocker = h.folder() / "session.tmp";
    std::filesystem::create_directory(blocker);
    s.session.clips = {clip("unsaved")};
    s.dirty = true;
    EXPECT_FALSE(close_requested(s));
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(s.dirty);
    h.frame();
    EXPECT_TRUE(h.shows("Autosave failed: Is a directory (os error 21)"));
    EXPECT_TRUE(close_requested(s));  // told: the second request closes
    EXPECT_FALSE(std::filesystem::exists(h.folder() / "session.json"));

    // A good save in between: a new failure at close is shown again before the window goes.
    std::filesystem::remove(blocker);
    save_session(s);
    std::filesystem::create_directory(blocker);
    s.status = "working";
    EXPECT_FALSE(close_requested(s));
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(close_requested(s));

    // A close whose save works closes at once.
    std::filesystem::remove(blocker);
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
