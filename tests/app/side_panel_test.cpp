/*
 * Drives the side panel through a test harness, by clicking its tab labels and its import, save
 * and load buttons, or by calling the command functions directly, then checks the app state, the
 * status text and the files on disk. Each dialog answer must be queued before the click or call
 * that takes it; a click with nothing queued acts as a cancel. A failing input must leave the
 * session, the connection and the dirty flag as they were, with only the status changed to the
 * error text.
 */
#include "app/side_panel.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/deliver_area.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "file_faults.hpp"
#include "harness.hpp"
#include "platform/files.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::QueuedDialogs;

constexpr const char* srt_text =
    "1\n00:00:01,000 --> 00:00:02,000\nFirst cue.\n\n"
    "2\n00:00:04,000 --> 00:00:06,500\nSecond cue.\n";

// Writes the bytes and returns the path so a call can be used inline. A failed write is recorded
// as a failed expectation, not an abort.
std::filesystem::path write(const std::filesystem::path& path, std::string_view bytes) {
    EXPECT_TRUE(platform::write_file(path, bytes));
    return path;
}

// Sets only the id, the title and the approval; every other field keeps its default.
engine::Clip clip(std::string id, bool approved) {
    engine::Clip c;
    c.id = std::move(id);
    c.title = "Take";
    c.approved = approved;
    return c;
}

TEST(SidePanel, TheWorkAreaLabelsChooseTheTab) {
    Harness h;
    h.frame();
    // Before any click, the Transcript tab is already shown as chosen.
    EXPECT_TRUE(h.find("Side/≡  Transcript")->on);
    h.click("Side/≡  Transcript");
    EXPECT_EQ(h.state().tab, Tab::Transcript);
    // Transcript comes last, so the loop ends on the default tab, whose intro text is checked
    // after it.
    const std::vector<std::pair<const char*, std::uint64_t>> labels = {
        {"Side/▣  Clips & retakes", Tab::ClipsAndRetakes},
        {"Side/◇  AI selections", Tab::AiSelections},
        {"Side/⇧  Deliver", Tab::Deliver},
        {"Side/≡  Transcript", Tab::Transcript}};
    for (const auto& [label, tab] : labels) {
        h.click(label);
        EXPECT_EQ(h.state().tab, tab);
        h.frame();
        EXPECT_TRUE(h.find(label)->on);
        std::size_t selected = 0;
        // Counts the selectables marked on in the Side window: exactly one label may show as
        // chosen per tab.
        for (const ui::Item& item : h.items())
            selected += item.window == "Side" && item.kind == ui::ItemKind::selectable && item.on;
        EXPECT_EQ(selected, 1u);
    }
    EXPECT_TRUE(h.shows("One transcript. Every occurrence has its own identity."));
    // Switching tabs is not an edit of the session.
    EXPECT_FALSE(h.state().dirty);
}

TEST(SidePanel, EveryDialogAsksWithItsFilterAndACancelDoesNothing) {
    Harness h;
    h.state().status = "as it was";
    for (const char* button :
         {"Side/Import SRT / VTT", "Side/Save session as…", "Side/Load session…"})
        h.click(button);
    const auto& asked = h.dialogs().questions;
    // No answers were queued, so each dialog only records its kind and filter and then returns
    // nothing.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, QueuedDialogs::Kind::open);
    EXPECT_EQ(asked[0].filter, (platform::FileFilter{"Subtitles", {"srt", "vtt"}}));
    EXPECT_EQ(asked[1].kind, QueuedDialogs::Kind::save);
    EXPECT_EQ(asked[1].filter, (platform::FileFilter{"Moxtel", {"json"}}));
    EXPECT_EQ(asked[2].kind, QueuedDialogs::Kind::open);
    EXPECT_EQ(asked[2].filter, (platform::FileFilter{"Moxtel", {"json"}}));
    EXPECT_EQ(h.state().status, "as it was");
    EXPECT_FALSE(h.state().dirty);
    // The session still equals a default-built one.
    EXPECT_EQ(h.state().session, engine::Session{});
}

TEST(SidePanel, SubtitlesReplaceTheTranscriptOnly) {
    Harness h;
    AppState& s = h.state();
    s.session.snapshot.timeline_id = "tl";
    s.session.clips = {clip("a", true)};
    // Both a chosen clip and a selection range are set, so the test can see which of them the
    // import clears.
    s.selected_clip = 0;
    s.selection_start = 0;
    s.selection_end = 0;
    const auto path = write(h.folder() / "cues.srt", srt_text);
    h.dialogs().answers.push_back(path);
    h.click("Side/Import SRT / VTT");

    EXPECT_EQ(s.status,
              "Imported timeline-relative cues. Cue boundaries are approximate; native words are "
              "more precise.");
    ASSERT_EQ(s.session.snapshot.segments.size(), 2u);
    // No frame rate yet: 25 frames per second.
    EXPECT_EQ(s.session.snapshot.segments[0].start, 25);
    // 6.500 s × 25 = 162.5, which the import stores as frame 163.
    EXPECT_EQ(s.session.snapshot.segments[1].end, 163);
    EXPECT_EQ(s.session.snapshot.segments[0].source, path.string());
    // The timeline id and the clips stay: only the segments are replaced.
    EXPECT_EQ(s.session.snapshot.timeline_id, "tl");
    EXPECT_EQ(s.session.clips.size(), 1u);
    EXPECT_EQ(s.selected_clip, 0u);
    EXPECT_FALSE(s.selection_start);
    EXPECT_FALSE(s.selection_end);
    EXPECT_TRUE(s.dirty);
    // The import pushes no undo entry.
    EXPECT_TRUE(s.undo_stack.empty());
}

TEST(SidePanel, ASubtitleImportThatFailsChangesNothing) {
    Harness h;
    struct Case {
        std::string name;
        std::string bytes;  // empty: the file does not exist
        std::string status;
    };
    // Each case fails at a different step: opening, decoding the bytes as UTF-8, checking cue
    // times, and finding any cue.
    const std::vector<Case> cases = {
        {"missing.srt", "", "No such file or directory (os error 2)"},
        {"latin1.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xe9\n",
         "stream did not contain valid UTF-8"},
        {"backwards.srt", "1\n00:00:05,000 --> 00:00:02,000\nNo.\n", "Subtitle end precedes start"},
        {"empty.vtt", "WEBVTT\n\n", "No valid SRT/VTT cues found"},
    };
    AppState& s = h.state();
    s.session.snapshot.segments = {engine::Segment{"S_1", 0, 10, "kept", "", "", false}};
    s.selection_start = 0;
    const engine::Session before = s.session;
    for (const Case& c : cases) {
        const auto path = h.folder() / c.name;
        // The missing case writes nothing, so opening the file fails.
        if (!c.bytes.empty()) write(path, c.bytes);
        h.dialogs().answers.push_back(path);
        import_subtitles(s);
        EXPECT_EQ(s.status, c.status) << c.name;
        // Compared with the copy taken before the loop, so no case may leave partial segments
        // behind.
        EXPECT_EQ(s.session, before);
        EXPECT_EQ(s.selection_start, 0u);
        EXPECT_FALSE(s.dirty);
    }
}

TEST(SidePanel, SaveSessionAsWritesTheSessionAsHeld) {
    Harness h;
    AppState& s = h.state();
    s.session.clips = {clip("a", true)};
    s.folder_edit = "/typed/but/not/saved";
    const auto path = h.folder() / "export";  // no extension is added
    h.dialogs().answers.push_back(path);
    h.click("Side/Save session as…");
    EXPECT_EQ(s.status, "Session exported");
    // The file holds exactly the JSON that session_to_json gives for the session.
    EXPECT_EQ(platform::read_file(path).value_or(""), engine::session_to_json(s.session));
    // The typed folder is not moved into the recipe by a save.
    EXPECT_EQ(s.session.recipe.folder, "");
    EXPECT_FALSE(s.dirty);

    // The parent folder does not exist, so the write fails and the status takes the system's error
    // text.
    h.dialogs().answers.push_back(h.folder() / "no-such-folder" / "x.json");
    save_session_as(s);
    EXPECT_EQ(s.status, "No such file or directory (os error 2)");
}

TEST(SidePanel, LoadSessionUnapprovesEveryClipAndNeedsAFreshConnection) {
    Harness h;
    AppState& s = h.state();
    s.connected = true;
    s.selected_clip = 0;
    s.selection_start = 1;
    s.selection_end = 2;
    s.tab = Tab::Deliver;
    s.session.clips = {clip("old", false)};
    // Saves the session with clip "old" on the undo stack, for the Ctrl+Z check at the end.
    push_undo(s);

    engine::Session file;
    file.snapshot.timeline_id = "loaded";
    file.clips = {clip("a", true), clip("b", true)};
    file.clips[0].status = "kept as loaded";
    file.recipe.folder = "/renders";
    file.recipe.preset = "ProRes";
    file.recipe.title_asset = "T";
    file.recipe.effect_asset = "E";
    file.recipe.hook_seconds = 9.0;
    file.recipe.prompt_mode = 2;
    // The file is made with session_to_json, so the load reads the same format the save writes.
    const auto path = write(h.folder() / "saved.json", engine::session_to_json(file));
    h.dialogs().answers.push_back(path);
    h.click("Side/Load session…");

    EXPECT_EQ(s.status, "Session loaded. Refresh Resolve and review before applying.");
    ASSERT_EQ(s.session.clips.size(), 2u);
    // Approvals are cleared on load, while other clip fields such as the status are kept.
    EXPECT_FALSE(s.session.clips[0].approved || s.session.clips[1].approved);
    EXPECT_EQ(s.session.clips[0].status, "kept as loaded");
    EXPECT_EQ(s.session.snapshot.timeline_id, "loaded");
    EXPECT_EQ(s.session.recipe, file.recipe);
    // The edit fields are refilled from the loaded recipe.
    EXPECT_EQ(s.folder_edit, "/renders");
    EXPECT_EQ(s.preset_edit, "ProRes");
    EXPECT_EQ(s.title_asset_edit, "T");
    EXPECT_EQ(s.effect_asset_edit, "E");
    EXPECT_EQ(s.hook_seconds_edit, 9.0);
    // The connection is dropped, as the status asks for a fresh refresh.
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.selected_clip || s.selection_start || s.selection_end);
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.tab, Tab::Deliver);
    // The undo stack is kept: Ctrl+Z brings back the list of the session open before.
    h.press_ctrl('Z');
    ASSERT_EQ(s.session.clips.size(), 1u);
    EXPECT_EQ(s.session.clips[0].id, "old");
}

TEST(SidePanel, ALoadThatFailsKeepsTheCurrentSession) {
    Harness h;
    AppState& s = h.state();
    s.session.clips = {clip("mine", true)};
    s.connected = true;
    const engine::Session before = s.session;
    struct Case {
        std::string bytes;  // empty: no file
        std::string status;
    };
    // No file, text that is not JSON, and JSON whose clips field has the wrong type.
    const std::vector<Case> cases = {
        {"", "No such file or directory (os error 2)"},
        {"not json", "expected ident at line 1 column 2"},
        {"{\n  \"clips\": 3\n}",
         "invalid type: integer `3`, expected a sequence at line 2 column 12"},
    };
    for (const Case& c : cases) {
        const auto path = h.folder() / "candidate.json";
        // Removed first so the no-file case does not find a file left by an earlier case.
        std::filesystem::remove(path);
        if (!c.bytes.empty()) write(path, c.bytes);
        h.dialogs().answers.push_back(path);
        load_session(s);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.session, before);
        EXPECT_TRUE(s.connected);
        EXPECT_FALSE(s.dirty);
    }
}

TEST(SidePanel, SaveSessionAsNeverDestroysTheFileItReplaces) {
    Harness h;
    AppState& s = h.state();
    s.session.clips = {clip("a", true)};
    const auto folder = h.folder() / "chosen";
    std::filesystem::create_directory(folder);
    const auto file = write(folder / "export.json", "the editor's earlier export");
    // A mode other than the default, so the test can see it is kept after the file is replaced.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // A relative link beside its target; both saves go through it.
    std::filesystem::create_symlink("export.json", folder / "link.json");
    {
        // As a full disk would: the write stops part-way.
        testing_support::FileSizeLimit limit(8);
        save_session_to(s, folder / "link.json");
    }
    EXPECT_EQ(s.status, "File too large (os error 27)");
    // The earlier content survives the failed write whole.
    EXPECT_EQ(platform::read_file(file).value_or(""), "the editor's earlier export");
    // No temporary or partial file is left in the folder.
    EXPECT_EQ(testing_support::names_in(folder),
              (std::vector<std::string>{"export.json", "link.json"}));

    // Written through the link, with the file's permission bits.
    save_session_to(s, folder / "link.json");
    EXPECT_EQ(s.status, "Session exported");
    EXPECT_EQ(platform::read_file(file).value_or(""), engine::session_to_json(s.session));
    // The link is still a link and was not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.json"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 07777 compares the permission and special bits only, not the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testing_support::names_in(folder),
              (std::vector<std::string>{"export.json", "link.json"}));
}

// A FIFO would hold the window and a device could fill the memory: only regular files are read.
TEST(SidePanel, ImportAndLoadReadOnlyRegularFiles) {
    Harness h;
    AppState& s = h.state();
    s.session.clips = {clip("mine", true)};
    const engine::Session before = s.session;
    const auto fifo = h.folder() / "fifo";
    // A FIFO with no writer, which an open for reading would wait on.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to a character device, so the check must follow the link to the target's type.
    std::filesystem::create_symlink("/dev/null", h.folder() / "device");
    std::filesystem::create_directory(h.folder() / "folder");
    for (const char* name : {"fifo", "device", "folder"}) {
        // "Load recipe…" reads the same way.
        for (auto command : {import_subtitle_file, load_session_from, load_recipe_from}) {
            s.status.clear();
            // Each command is called with the path directly, without a dialog.
            testing_support::without_waiting_on(fifo, [&] { command(s, h.folder() / name); });
            // Not the system's "Invalid argument" or "Is a directory": the editor's reason.
            EXPECT_EQ(s.status, "not a regular file") << name;
            // Besides the status, nothing in the session changes for any of the three commands.
            EXPECT_EQ(s.session, before);
            EXPECT_FALSE(s.dirty);
        }
    }
}

}  // namespace
}  // namespace moxtel::app
