/*
 * Exercises the Deliver tab through a harness whose host answers with a small timeline: which
 * delivery buttons are enabled, the JSON request each one writes, the render preconditions, and
 * the menus and edit fields. It also covers saving and loading recipes, exporting the delivery
 * manifest and choosing the output folder. Each test drives the fixture's harness by clicking
 * widgets, drawing frames and queueing dialog answers, then checks AppState and the files written.
 * A dialog with no queued answer acts as cancelled. Requests are asynchronous: a click sets busy,
 * and the test waits for idle before reading results.
 */
#include "app/deliver_area.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/delivery.hpp"
#include "area_fixture.hpp"
#include "engine/records/record_read.hpp"
#include "engine/records/record_write.hpp"
#include "file_faults.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::QueuedDialogs;

// Kept in the order markers, timelines, trailer, render: the send table below uses indices 0 to 2,
// and index 3 is render, which also needs a folder.
const char* const delivery_buttons[] = {
    "Work/◇ Add / update approved markers",
    "Work/▣ Create editable clip timelines",
    "Work/▶ Assemble approved trailer",
    "Work/⇧ Queue approved render ranges",
};

// The operating system's text for a missing path; tests produce it by answering a dialog with a
// path inside a directory that does not exist.
constexpr const char* missing_file_text = "No such file or directory (os error 2)";

// The Deliver area, shown by a harness whose host answers with the small timeline.
class DeliverArea : public ::testing::Test {
  protected:
    // Every test starts on the Deliver tab; a failed ASSERT here skips the test body.
    void SetUp() override {
        h.click("Side/⇧  Deliver");
        ASSERT_EQ(h.state().tab, Tab::Deliver);
    }

    // The extra frame draws the widgets again so that their enabled state reflects the new
    // connection.
    void connected() {
        testing::connect(h);
        h.frame();
    }

    // Opens the menu, picks the item, then draws a frame so the menu's face shows the new choice.
    void choose(std::string_view menu, std::string_view item) {
        testing::open_menu(h, menu);
        h.click(item);
        h.frame();
    }

    // Saves the session so that the next change alone decides the dirty flag.
    void make_clean() {
        save_session(state());
        // A fatal assertion here only returns from the helper, so callers keep running even if the
        // session stayed dirty.
        ASSERT_FALSE(state().dirty);
    }

    AppState& state() { return h.state(); }
    // Each delivery request is written here; a refused click leaves the previous request in place.
    std::filesystem::path request_file() const { return h.folder() / "runtime" / "request.json"; }

    // Declared before the harness so it is built first: members are initialised in declaration
    // order, and the harness is built from its options.
    testing::TimelineHost host{testing::small_timeline()};
    Harness h{host.options()};
};

// Every clip starts approved; tests clear the flag to get an unapproved one.
engine::Clip approved_clip(std::string id, std::string title, std::int64_t start,
                           std::int64_t end) {
    engine::Clip c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.start = start;
    c.end = end;
    c.approved = true;
    return c;
}

TEST_F(DeliverArea, DeliveryButtonsWorkOnlyWhileConnectedAndIdle) {
    // Approved clips from an earlier run are there before any snapshot arrives.
    state().session.clips = {approved_clip("S_1", "One", 10, 20)};
    // Before any connection the buttons must be disabled, and clicking them must neither start
    // work nor write a request.
    h.frame();
    EXPECT_TRUE(h.shows("Deliver approved clips"));
    for (const char* button : delivery_buttons) {
        EXPECT_FALSE(h.find(button)->enabled) << button;
        h.click(button);
    }
    EXPECT_FALSE(state().busy);
    EXPECT_FALSE(std::filesystem::exists(request_file()));

    testing::connect(h);
    // The clips are set again after connecting so that one approved clip is present whatever the
    // connection brought in.
    state().session.clips = {approved_clip("S_1", "One", 10, 20)};
    h.frame();
    for (const char* button : delivery_buttons) EXPECT_TRUE(h.find(button)->enabled) << button;
    h.click(delivery_buttons[0]);
    // The click starts work at once; after the next frame all four buttons are disabled while it
    // runs.
    ASSERT_TRUE(state().busy);
    h.frame();
    for (const char* button : delivery_buttons) EXPECT_FALSE(h.find(button)->enabled) << button;
    ASSERT_TRUE(h.wait_idle());
    // No handles are set, so the marker covers 20 - 10 = 10 frames.
    EXPECT_EQ(state().status, "Stand-in host: would add or update 1 marker covering 10 frames");

    // A loaded session needs a fresh connection before anything is delivered.
    const std::filesystem::path session_file = h.folder() / "other-session.json";
    ASSERT_TRUE(platform::write_file(session_file, engine::session_to_json(state().session)));
    h.dialogs().answers.push_back(session_file);
    h.click("Side/Load session…");
    // Loading a session drops the connection.
    ASSERT_FALSE(state().connected);
    // The clip is approved again so that only the lost connection can keep the buttons disabled.
    state().session.clips[0].approved = true;
    for (const char* button : delivery_buttons) {
        EXPECT_FALSE(h.find(button)->enabled) << button;
        h.click(button);
    }
    EXPECT_FALSE(state().busy);
    // The load's status is still shown, which proves that none of the clicks did anything.
    EXPECT_EQ(state().status, "Session loaded. Refresh Resolve and review before applying.");
    // These commands need no connection and stay enabled throughout.
    for (const char* always : {"Work/Save recipe…", "Work/Load recipe…",
                               "Work/Export delivery manifest…", "Work/Choose…"})
        EXPECT_TRUE(h.find(always)->enabled) << always;
}

TEST_F(DeliverArea, EachDeliveryButtonSendsTheWholeRequest) {
    connected();
    AppState& s = state();
    engine::Clip first = approved_clip("S_0000000000000001", "First", 10, 100);
    first.hook = "Hook one";
    first.status = "Reviewed";
    first.take_status = "Good Take";
    first.reel = "R1";
    engine::Clip skipped = approved_clip("S_0000000000000002", "Skipped", 200, 300);
    skipped.approved = false;
    engine::Clip third = approved_clip("S_0000000000000003", "Third \"quoted\"", 950, 990);
    third.translation = "Dritte";
    s.session.clips = {first, skipped, third};
    // With nothing approved, the click is refused with a status and no work starts.
    s.session.clips[0].approved = false;
    s.session.clips[2].approved = false;

    h.click(delivery_buttons[0]);
    EXPECT_EQ(s.status, "Approve at least one clip first.");
    EXPECT_FALSE(s.busy);
    s.session.clips[0].approved = true;
    s.session.clips[2].approved = true;

    // The settings as the editor leaves them: menus, check box, and values read from a file.
    choose("Work/Render preset", "Web");
    choose("Work/Effect / adjustment template", "Glow");
    // Set directly, as if read from a file; the title asset matches no menu entry.
    s.title_asset_edit = "title:Gone";
    s.hook_seconds_edit = 2.5;
    s.session.recipe.before = 24;
    s.session.recipe.after = 24;
    s.session.recipe.width = 1920;
    s.session.recipe.height = 1080;
    // Turns smart reframe on, and the request carries it as true.
    h.click("Work/Smart Reframe new excerpts");
    // An unknown title asset shows as None on the menu face, yet the request still sends its raw
    // value.
    EXPECT_EQ(h.find("Work/Hook title template")->value, "None");

    // Only approved clips are sent, widened by the 24-frame handles: 10..100 becomes 0..124
    // because the start stops at 0, and 950..990 becomes 926..1000 rather than 1014. That gives
    // 124 + 74 = 198 frames, the total in each reply.
    auto expected = [](std::string_view op, std::string_view folder) {
        return fmt::format(
            R"({{"clips":[)"
            R"({{"approved":true,"end":124,"hook":"Hook one","id":"S_0000000000000001",)"
            R"("reel":"R1","start":0,"status":"Reviewed","take_status":"Good Take",)"
            R"("title":"First","translation":""}},)"
            R"({{"approved":true,"end":1000,"hook":"","id":"S_0000000000000003","reel":"",)"
            R"("start":926,"status":"","take_status":"","title":"Third \"quoted\"",)"
            R"("translation":"Dritte"}}],)"
            R"("effect_asset":"fx:Glow","fingerprint":"fp-1","folder":"{}","height":1080,)"
            R"("hook_seconds":2.5,"op":"{}","preset":"Web","smart_reframe":true,)"
            R"("timeline_id":"tl-deliver","title_asset":"title:Gone","width":1920}})",
            folder, op);
    };
    // One row per button that needs nothing beyond a connection and approved clips.
    const struct {
        const char* button;
        const char* op;
        const char* reply;
    } sends[] = {
        {delivery_buttons[0], "markers",
         "Stand-in host: would add or update 2 markers covering 198 frames"},
        {delivery_buttons[1], "timelines",
         "Stand-in host: would create 2 clip timelines, 198 frames in all"},
        {delivery_buttons[2], "trailer",
         "Stand-in host: would assemble a trailer of 2 clips, 198 frames"},
    };
    for (const auto& send : sends) {
        SCOPED_TRACE(send.op);
        h.click(send.button);
        // The operation is recorded at the click, before the request completes.
        EXPECT_EQ(s.pending_op, send.op);
        ASSERT_TRUE(h.wait_idle());
        // These three operations send an empty folder because none has been typed yet.
        EXPECT_EQ(testing::file_text(request_file()), expected(send.op, ""));
        EXPECT_EQ(s.status, send.reply);
    }

    // Render alone waits for a folder; the refusal sends nothing.
    h.click(delivery_buttons[3]);
    EXPECT_EQ(s.status, "Choose an output folder and render preset.");
    EXPECT_FALSE(s.busy);
    // The request file still holds the trailer request, so the refusal wrote nothing.
    EXPECT_EQ(testing::file_text(request_file()), expected("trailer", ""));

    h.type("Work/##output_folder", "/out/cuts");
    h.click(delivery_buttons[3]);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(testing::file_text(request_file()), expected("render", "/out/cuts"));
    EXPECT_EQ(s.status,
              "Stand-in host: would queue 2 render jobs of 198 frames with preset \"Web\" into "
              "/out/cuts");
    // The session's own clips keep their positions.
    EXPECT_EQ(s.session.clips[0].start, 10);
    EXPECT_EQ(s.session.clips[2].end, 990);
}

TEST_F(DeliverArea, RenderNeedsBothAFolderAndAPreset) {
    connected();
    AppState& s = state();
    s.session.clips = {approved_clip("S_1", "One", 10, 20)};
    const struct {
        const char* folder;
        const char* preset;
        bool sends;
    } cases[] = {{"", "Web", false}, {"/out", "", false}, {"", "", false}, {" ", " ", true}};
    for (const auto& c : cases) {
        s.folder_edit = c.folder;
        s.preset_edit = c.preset;
        s.status.clear();
        // Called directly instead of through the button, so each case skips widget drawing.
        queue_render(s);
        EXPECT_EQ(s.busy, c.sends) << c.folder << "|" << c.preset;
        if (!c.sends) {
            EXPECT_EQ(s.status, "Choose an output folder and render preset.");
        }
        // Waits for any sent request before the next case changes the fields.
        ASSERT_TRUE(h.wait_idle());
    }
}

TEST_F(DeliverArea, MenusShowAndStoreTheirChoices) {
    connected();
    make_clean();
    AppState& s = state();
    // The first preset arrived with the snapshot; the face shows any text at all.
    EXPECT_EQ(h.find("Work/Render preset")->value, "Master");
    // Text matching no menu entry is shown as it is, and no entry is marked as chosen.
    s.preset_edit = "Custom";
    h.frame();
    EXPECT_EQ(h.find("Work/Render preset")->value, "Custom");
    testing::open_menu(h, "Work/Render preset");
    EXPECT_FALSE(h.find("Master")->on);
    EXPECT_FALSE(h.find("Web")->on);
    h.click("Web");
    EXPECT_EQ(s.preset_edit, "Web");

    EXPECT_EQ(h.find("Work/Hook title template")->value, "None");
    choose("Work/Hook title template", "Lower third");
    // The menu label maps to the stored asset value; choosing None stores an empty string.
    EXPECT_EQ(s.title_asset_edit, "title:Lower");
    EXPECT_EQ(h.find("Work/Hook title template")->value, "Lower third");
    testing::open_menu(h, "Work/Hook title template");
    EXPECT_FALSE(h.find("None")->on);
    EXPECT_TRUE(h.find("Lower third")->on);
    h.click("None");
    EXPECT_EQ(s.title_asset_edit, "");

    s.effect_asset_edit = "fx:Glow";
    h.frame();
    EXPECT_EQ(h.find("Work/Effect / adjustment template")->value, "Glow");
    // An effect that matches no entry shows as None, but the stored value is kept unchanged.
    s.effect_asset_edit = "fx:Retired";
    h.frame();
    EXPECT_EQ(h.find("Work/Effect / adjustment template")->value, "None");
    EXPECT_EQ(s.effect_asset_edit, "fx:Retired");
    // None of the menu choices above marked the session dirty.
    EXPECT_FALSE(s.dirty);
}

TEST_F(DeliverArea, EditFieldsNeverMarkDirtyRecipeFieldsDo) {
    connected();
    AppState& s = state();
    make_clean();
    h.type("Work/##output_folder", "/renders");
    choose("Work/Render preset", "Web");
    choose("Work/Hook title template", "Lower third");
    // Drawing brings the hook length into the range 0.5 to 60 seconds without marking the session
    // dirty.
    s.hook_seconds_edit = 100.0;  // as if read from a file
    h.frame();
    EXPECT_EQ(s.hook_seconds_edit, 60.0);
    s.hook_seconds_edit = 0.1;
    h.frame();
    EXPECT_EQ(s.hook_seconds_edit, 0.5);
    EXPECT_EQ(s.folder_edit, "/renders");
    EXPECT_FALSE(s.dirty);

    // "Save session as…" writes the recipe as last saved, without the folder just typed.
    const std::filesystem::path exported = h.folder() / "exported-session.json";
    h.dialogs().answers.push_back(exported);
    h.click("Side/Save session as…");
    auto session = engine::read_session(testing::file_text(exported));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->recipe.folder, "");
    EXPECT_FALSE(s.dirty);

    // Values outside their range are brought in when drawn, and that is a change.
    struct Case {
        const char* name;
        void (*set)(engine::Recipe&);
        void (*check)(const engine::Recipe&);
    };
    // Each setter pushes one recipe field out of range, and drawing clamps it: handles to 0..1000,
    // and width and height to at most 16384.
    const Case cases[] = {
        {"handle before", [](engine::Recipe& r) { r.before = 5000; },
         [](const engine::Recipe& r) { EXPECT_EQ(r.before, 1000); }},
        {"handle after", [](engine::Recipe& r) { r.after = -7; },
         [](const engine::Recipe& r) { EXPECT_EQ(r.after, 0); }},
        {"width", [](engine::Recipe& r) { r.width = 4294967295u; },
         [](const engine::Recipe& r) { EXPECT_EQ(r.width, 16384u); }},
        {"height", [](engine::Recipe& r) { r.height = 16385u; },
         [](const engine::Recipe& r) { EXPECT_EQ(r.height, 16384u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleaned before each case so that the dirty flag can come only from the clamp.
        make_clean();
        c.set(s.session.recipe);
        h.frame();
        c.check(s.session.recipe);
        EXPECT_TRUE(s.dirty);
    }
    make_clean();
    // The check box writes straight into the recipe, and that counts as a change.
    h.click("Work/Smart Reframe new excerpts");
    EXPECT_TRUE(s.session.recipe.smart_reframe);
    EXPECT_TRUE(s.dirty);
}

TEST_F(DeliverArea, SaveRecipeSavesTheSessionFirst) {
    connected();
    AppState& s = state();
    h.type("Work/##output_folder", "/renders/ä");
    choose("Work/Effect / adjustment template", "Glow");
    // Goes straight into the recipe; the folder and effect are typed or chosen in edit fields.
    s.session.recipe.prompt_mode = 2;
    const std::filesystem::path file = h.folder() / "cut.recipe";
    h.dialogs().answers.push_back(file);
    // Saving a recipe first saves the session, which copies the edit fields into the recipe; that
    // is why the typed folder and chosen effect appear in both files.
    h.click("Work/Save recipe…");
    EXPECT_EQ(s.status, "Recipe saved");
    EXPECT_FALSE(s.dirty);
    // Exactly one dialog is asked: a save dialog for recipe files with the json extension.
    ASSERT_EQ(h.dialogs().questions.size(), 1u);
    EXPECT_EQ(h.dialogs().questions[0].kind, QueuedDialogs::Kind::save);
    EXPECT_EQ(h.dialogs().questions[0].filter, (platform::FileFilter{"Recipe", {"json"}}));
    EXPECT_EQ(testing::file_text(file),
              "{\n"
              "  \"folder\": \"/renders/ä\",\n"
              "  \"preset\": \"Master\",\n"
              "  \"title_asset\": \"\",\n"
              "  \"effect_asset\": \"fx:Glow\",\n"
              "  \"hook_seconds\": 3.0,\n"
              "  \"before\": 0,\n"
              "  \"after\": 0,\n"
              "  \"prefix\": \"\",\n"
              "  \"suffix\": \"\",\n"
              "  \"width\": 0,\n"
              "  \"height\": 0,\n"
              "  \"smart_reframe\": false,\n"
              "  \"prompt_mode\": 2\n"
              "}");
    auto saved = engine::read_session(testing::file_text(h.folder() / "session.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recipe.folder, "/renders/ä");

    // Cancelled: the session is saved all the same, and nothing is said.
    s.folder_edit = "/later";
    s.dirty = true;
    s.status = "unchanged";
    h.click("Work/Save recipe…");
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.status, "unchanged");
    EXPECT_EQ(engine::read_session(testing::file_text(h.folder() / "session.json"))->recipe.folder,
              "/later");

    // The chosen path lies in a directory that does not exist, so the write fails with the OS
    // error.
    h.dialogs().answers.push_back(h.folder() / "missing" / "cut.recipe");
    h.click("Work/Save recipe…");
    EXPECT_EQ(s.status, missing_file_text);

    // A session that cannot be saved is reported, and the recipe is written after it.
    std::filesystem::remove(h.folder() / "session.json");
    // A directory in place of the session file makes the autosave fail.
    std::filesystem::create_directories(h.folder() / "session.json" / "blocked");
    s.dirty = true;
    h.click("Work/Save recipe…");
    // The cancelled dialog says nothing, so the autosave error stays shown and the session stays
    // dirty.
    EXPECT_EQ(s.status, "Autosave failed: Is a directory (os error 21)");
    EXPECT_TRUE(s.dirty);
    h.dialogs().answers.push_back(file);
    h.click("Work/Save recipe…");
    // Once a file is chosen, the recipe is written and its status replaces the autosave report.
    EXPECT_EQ(s.status, "Recipe saved");
}

TEST_F(DeliverArea, LoadRecipeReplacesTheRecipeAndTheEditFields) {
    connected();
    AppState& s = state();
    engine::Recipe recipe;
    recipe.folder = "/film";
    recipe.preset = "Web";
    recipe.title_asset = "title:Lower";
    recipe.effect_asset = "fx:Other";
    recipe.hook_seconds = 4.5;
    // Out of the handle range on purpose: loading keeps it as it is, and the next frame clamps it
    // to 1000.
    recipe.before = 5000;
    recipe.after = 12;
    recipe.prefix = "pre";
    recipe.suffix = "suf";
    recipe.width = 1080;
    recipe.height = 1920;
    recipe.smart_reframe = true;
    recipe.prompt_mode = 1;
    const std::filesystem::path file = h.folder() / "in.recipe";
    ASSERT_TRUE(platform::write_file(file, engine::recipe_to_json(recipe)));

    make_clean();
    s.status = "unchanged";
    h.dialogs().answers.push_back(file);
    // A successful load reports no status but marks the session dirty, and it fills every edit
    // field from the file.
    h.click("Work/Load recipe…");
    EXPECT_EQ(h.dialogs().questions.back().kind, QueuedDialogs::Kind::open);
    EXPECT_EQ(h.dialogs().questions.back().filter, (platform::FileFilter{"Recipe", {"json"}}));
    EXPECT_EQ(s.status, "unchanged");
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(s.folder_edit, "/film");
    EXPECT_EQ(s.preset_edit, "Web");
    EXPECT_EQ(s.title_asset_edit, "title:Lower");
    EXPECT_EQ(s.effect_asset_edit, "fx:Other");
    EXPECT_EQ(s.hook_seconds_edit, 4.5);
    // Drawn once more: the handle is back in range, everything else as loaded.
    h.frame();
    engine::Recipe shown = recipe;
    shown.before = 1000;
    EXPECT_EQ(s.session.recipe, shown);
    EXPECT_EQ(h.find("Work/Hook title template")->value, "Lower third");

    // The loaded prompt mode, 1, shows as Trailer on the AI selections tab's workflow menu.
    h.click("Side/◇  AI selections");
    EXPECT_EQ(h.find("Work/Workflow")->value, "Trailer");
    h.click("Side/⇧  Deliver");

    // Failures leave the recipe and the edit fields as they were.
    std::string lacking = engine::recipe_to_json(engine::Recipe{});
    // Cuts the text from the last field to the end and closes the object again, leaving valid JSON
    // that lacks prompt_mode.
    lacking.erase(lacking.find(",\n  \"prompt_mode\": 0"));
    lacking += "\n}";
    ASSERT_TRUE(platform::write_file(h.folder() / "lacking.recipe", lacking));
    ASSERT_TRUE(platform::write_file(h.folder() / "text.recipe", "recipe: none\n"));
    const struct {
        const char* name;
        const char* status;
    } failures[] = {
        {"lacking.recipe", "missing field `prompt_mode` at line 14 column 1"},
        {"text.recipe", "expected value at line 1 column 1"},
        {"absent.recipe", missing_file_text},
    };
    // The recipe as loaded and clamped; each failure must leave it unchanged.
    const engine::Recipe before = s.session.recipe;
    for (const auto& f : failures) {
        // Cleaned before each case, so a false dirty flag shows that the failure changed nothing.
        make_clean();
        h.dialogs().answers.push_back(h.folder() / f.name);
        h.click("Work/Load recipe…");
        EXPECT_EQ(s.status, f.status) << f.name;
        EXPECT_EQ(s.session.recipe, before);
        EXPECT_EQ(s.folder_edit, "/film");
        EXPECT_FALSE(s.dirty);
    }

    // Cancelled: nothing at all.
    s.status = "unchanged";
    // No answer is queued, so the open dialog is cancelled.
    h.click("Work/Load recipe…");
    EXPECT_EQ(s.status, "unchanged");
    EXPECT_FALSE(s.dirty);
}

TEST_F(DeliverArea, ManifestListsApprovedClipsWithoutHandles) {
    connected();
    AppState& s = state();
    const std::filesystem::path file = h.folder() / "manifest.json";
    h.dialogs().answers.push_back(file);
    h.click("Work/Export delivery manifest…");
    EXPECT_EQ(s.status, "Manifest exported");
    // With no clips, the manifest is an empty JSON array.
    EXPECT_EQ(testing::file_text(file), "[]");
    EXPECT_EQ(h.dialogs().questions.back().kind, QueuedDialogs::Kind::save);
    EXPECT_EQ(h.dialogs().questions.back().filter, (platform::FileFilter{"JSON", {"json"}}));

    engine::Clip unapproved = approved_clip("S_b", "B", 30, 40);
    unapproved.approved = false;
    s.session.clips = {approved_clip("S_a", "A • one", 10, 20), unapproved};
    // The handles are set, yet the manifest gives the clip's stored frames 10..20, and the
    // unapproved clip is left out.
    s.session.recipe.before = 5;
    s.session.recipe.after = 5;
    h.dialogs().answers.push_back(file);
    h.click("Work/Export delivery manifest…");
    EXPECT_EQ(testing::file_text(file),
              "[\n"
              "  {\n"
              "    \"id\": \"S_a\",\n"
              "    \"title\": \"A • one\",\n"
              "    \"hook\": \"\",\n"
              "    \"start\": 10,\n"
              "    \"end\": 20,\n"
              "    \"approved\": true,\n"
              "    \"status\": \"\",\n"
              "    \"translation\": \"\",\n"
              "    \"take_status\": \"\",\n"
              "    \"reel\": \"\"\n"
              "  }\n"
              "]");

    s.status = "unchanged";
    // Cancelled: the manifest is not written and the status is kept.
    h.click("Work/Export delivery manifest…");
    EXPECT_EQ(s.status, "unchanged");
    h.dialogs().answers.push_back(h.folder() / "missing" / "manifest.json");
    h.click("Work/Export delivery manifest…");
    EXPECT_EQ(s.status, missing_file_text);
}

TEST_F(DeliverArea, ChooseFolderFillsTheField) {
    connected();
    AppState& s = state();
    make_clean();
    s.status = "unchanged";
    // The folder dialog's answer goes straight into the edit field, including non-ASCII
    // characters.
    h.dialogs().answers.push_back(std::filesystem::path("/media/renders/Ä"));
    h.click("Work/Choose…");
    EXPECT_EQ(h.dialogs().questions.back().kind, QueuedDialogs::Kind::folder);
    EXPECT_EQ(s.folder_edit, "/media/renders/Ä");
    h.frame();
    EXPECT_EQ(h.find("Work/##output_folder")->value, "/media/renders/Ä");
    // Cancelled: the field keeps its value, no status is set, and the session stays clean.
    h.click("Work/Choose…");
    EXPECT_EQ(s.folder_edit, "/media/renders/Ä");
    EXPECT_EQ(s.status, "unchanged");
    EXPECT_FALSE(s.dirty);
}

TEST_F(DeliverArea, RecipeAndManifestNeverDestroyTheFilesTheyReplace) {
    // Runs without a connection, because these commands work offline.
    AppState& s = state();
    s.session.clips = {approved_clip("S_a", "A", 10, 20)};
    const struct {
        void (*write)(AppState&, const std::filesystem::path&);
        std::string written;
        const char* status;
    } commands[] = {
        {save_recipe_to, engine::recipe_to_json(s.session.recipe), "Recipe saved"},
        {export_manifest_to, delivery_manifest(s.session.clips), "Manifest exported"},
    };
    const std::filesystem::path file = h.folder() / "chosen.json";
    for (const auto& c : commands) {
        // Each command replaces an existing file, so the test can tell whether a failed write
        // damaged it.
        ASSERT_TRUE(platform::write_file(file, "the editor's earlier file"));
        {
            // As a full disk would: the write stops part-way.
            testing_support::FileSizeLimit limit(8);
            // The size limit lasts only for this block; it is lifted when the block ends.
            c.write(s, file);
        }
        EXPECT_EQ(s.status, "File too large (os error 27)");
        // The partial write never reached the chosen file, so its earlier text survives.
        EXPECT_EQ(testing::file_text(file), "the editor's earlier file");
        // Retried without the limit: the file now holds exactly the new contents, with the
        // command's status.
        c.write(s, file);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(testing::file_text(file), c.written);
    }
    std::size_t others = 0;
    // Counts names containing ".tmp"; neither the failed writes nor the successful ones may leave
    // such a file behind.
    for (const auto& entry : std::filesystem::directory_iterator(h.folder()))
        others += entry.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(others, 0u);
}

}  // namespace
}  // namespace moxtel::app
