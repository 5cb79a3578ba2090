#include "app/ui.hpp"

#include <algorithm>
#include <string>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ai_area.hpp"
#include "app/fonts.hpp"
#include "area_fixture.hpp"
#include "engine/records/record_read.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;

static_assert(sizeof(ImWchar) == 4, "the toolkit must keep characters above U+FFFF");
static_assert(sizeof(ImDrawIdx) == 4, "one window may hold more than 65,536 vertices");

engine::Session saved_session(const Harness& h) {
    auto session = engine::read_session(testing::file_text(h.folder() / "session.json"));
    EXPECT_TRUE(session) << (session ? "" : session.error().text());
    return session ? *session : engine::Session{};
}

// Characters beyond U+FFFF, typed or already there, survive every edit of a field.
TEST(Ui, TextFieldsKeepCharactersAboveTheBasicPlane) {
    Harness h;
    h.click("Side/⇧  Deliver");
    h.state().folder_edit = "/media/🎬 Projects/out";
    h.frame();
    h.click("Work/##output_folder");
    h.press_key(testing::keys::end);
    ImGui::GetIO().AddInputCharactersUTF8("2");
    h.frame();
    EXPECT_EQ(h.state().folder_edit, "/media/🎬 Projects/out2");

    h.type("Work/##output_folder", "/media/𠮷 🔥 — 🌊/out");
    EXPECT_EQ(h.state().folder_edit, "/media/𠮷 🔥 — 🌊/out");
    h.press_ctrl('S');
    EXPECT_EQ(saved_session(h).recipe.folder, "/media/𠮷 🔥 — 🌊/out");
}

// The toolkit edits C strings: a text holding U+0000 is shown read-only, never cut short.
TEST(Ui, TextsHoldingNulAreShownWholeAndNeverCut) {
    Harness h;
    const std::string title("ab\0cd", 5);
    engine::Clip clip = testing::clip("x", 10, 20);
    clip.title = title;
    clip.hook = std::string("note\0more", 9);
    h.state().session.clips = {clip};
    h.state().selected_clip = 0;
    h.click("Side/▣  Clips & retakes");
    ASSERT_NE(h.find("Work/##clip_title"), nullptr);
    EXPECT_EQ(h.find("Work/##clip_title")->value, title);

    h.click("Work/##clip_title");
    h.press_key(testing::keys::end);
    ImGui::GetIO().AddInputCharactersUTF8("Z");
    h.frame();
    h.click("Work/##clip_hook");
    h.press_key(testing::keys::backspace);
    EXPECT_EQ(h.state().session.clips[0].title, title);
    EXPECT_EQ(h.state().session.clips[0].hook, std::string("note\0more", 9));
    EXPECT_FALSE(h.state().dirty);
}

TEST(Ui, ThePromptReachesTheClipboardWholeWithNulAsSpace) {
    Harness h;
    h.state().session.snapshot.segments = {testing::unit(0, 10, std::string("Be\0fore", 7)),
                                           testing::unit(10, 20, "after")};
    h.click("Side/◇  AI selections");
    h.click("Work/Copy ID-based prompt");
    std::string expected = workflow_prompt(h.state());
    std::replace(expected.begin(), expected.end(), '\0', ' ');
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
    EXPECT_NE(expected.find("Be fore"), std::string::npos);
    EXPECT_NE(expected.find("after"), std::string::npos);
}

// A pasted tab is kept in every field. In a one-line field the Tab key then still moves on to
// the next field of the area, when it has one: what is typed next lands elsewhere.
TEST(Ui, PastedTextKeepsItsTabsInEveryField) {
    const std::string one_line = "cam\t01/out";
    struct Case {
        const char* tab;
        const char* field;
        std::string (*value)(const AppState&);
        std::string pasted;
        bool tab_moves_on;
    };
    const Case cases[] = {
        {"Side/◇  AI selections", "Work/##ai_input", [](const AppState& s) { return s.ai_input; },
         "TITLE:\tBoats\nSTART: the\tharbour\nEND: tide", false},
        {"Side/⇧  Deliver", "Work/##output_folder", [](const AppState& s) { return s.folder_edit; },
         one_line, true},
        // The only field of its area: Tab comes back to it.
        {"Side/≡  Transcript", "Work/##transcript_filter",
         [](const AppState& s) { return s.transcript_filter; }, one_line, false},
        {"Side/▣  Clips & retakes", "Work/##start_phrase",
         [](const AppState& s) { return s.start_phrase; }, one_line, true},
        {"Side/▣  Clips & retakes", "Work/##end_phrase",
         [](const AppState& s) { return s.end_phrase; }, one_line, true},
        {"Side/▣  Clips & retakes", "Work/##clip_title",
         [](const AppState& s) { return s.session.clips[0].title; }, one_line, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Harness h;
        h.state().session.clips = {testing::clip("x", 10, 20)};
        h.state().selected_clip = 0;
        h.click(c.tab);
        ImGui::SetClipboardText(c.pasted.c_str());
        h.click(c.field);
        h.press_ctrl('A');
        h.press_ctrl('V');
        EXPECT_EQ(c.value(h.state()), c.pasted);
        if (!c.tab_moves_on) continue;
        h.press_key(testing::keys::tab);
        h.queue_text("z");
        h.drain_input();
        EXPECT_EQ(c.value(h.state()), c.pasted);
    }
}

// Names from a snapshot show whole in their menus, "##" included, and are stored as they are.
TEST(Ui, MenuItemsShowOutsideNamesWhole) {
    Harness h;
    engine::Snapshot& snapshot = h.state().session.snapshot;
    snapshot.presets = {"YouTube##4K", "Web"};
    snapshot.assets = {{"title:1", "Lower##third"}};
    h.click("Side/⇧  Deliver");
    testing::open_menu(h, "Work/Render preset");
    ASSERT_NE(h.find("YouTube##4K"), nullptr);
    EXPECT_EQ(h.find("YouTube##4K")->value, "YouTube##4K");
    h.click("YouTube##4K");
    h.frame();
    EXPECT_EQ(h.state().preset_edit, "YouTube##4K");
    EXPECT_EQ(h.find("Work/Render preset")->value, "YouTube##4K");

    testing::open_menu(h, "Work/Hook title template");
    ASSERT_NE(h.find("Lower##third"), nullptr);
    EXPECT_EQ(h.find("Lower##third")->value, "Lower##third");
    h.click("Lower##third");
    h.frame();
    EXPECT_EQ(h.state().title_asset_edit, "title:1");
}

// A number typed into an unsigned field goes to the nearer end of its range.
TEST(Ui, TypedNumbersOutsideUnsignedRangesGoToTheNearerEnd) {
    struct Case {
        const char* tab;
        const char* field;
        const char* typed;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"Side/⇧  Deliver", "Work/##timeline_width", "-1", 0},
        {"Side/⇧  Deliver", "Work/##timeline_height", "-20000", 0},
        {"Side/⇧  Deliver", "Work/##timeline_height", "99999", 16384},
        {"Side/⇧  Deliver", "Work/##timeline_width", "1920", 1920},
        {"Side/◇  AI selections", "Work/##clip_count", "-1", 1},
        {"Side/◇  AI selections", "Work/##clip_count", "1000", 100},
    };
    for (const Case& c : cases) {
        Harness h;
        h.click(c.tab);
        testing::type_into_drag(h, c.field, c.typed);
        const std::string_view field(c.field);
        const engine::Recipe& recipe = h.state().session.recipe;
        const std::uint64_t value = field.ends_with("width")    ? recipe.width
                                    : field.ends_with("height") ? recipe.height
                                                                : h.state().prompt_clip_count;
        EXPECT_EQ(value, c.expected) << c.field << " " << c.typed;
    }
}

// At the window's smallest size every control of every work area stays within the central
// panel: none is cut off at its right edge.
TEST(Ui, EveryControlFitsTheSmallestWindow) {
    {
        Harness h;
        // The window's own faces, for the window's own widths.
        ASSERT_TRUE(h.use_window_fonts()) << "the Debian font packages are missing";
        ImGuiIO& io = ImGui::GetIO();
        testing::connect(h);
        io.DisplaySize = ImVec2(900.0f, 600.0f);
        h.state().session.clips = {testing::clip("A clip", 86400, 86500)};
        h.state().selected_clip = 0;
        for (const char* tab : {"Side/≡  Transcript", "Side/▣  Clips & retakes",
                                "Side/◇  AI selections", "Side/⇧  Deliver"}) {
            h.click(tab);
            h.frame();
            const ImGuiWindow* work = testing::window_named("Work");
            ASSERT_NE(work, nullptr);
            const float right = work->InnerClipRect.Max.x;
            for (const ui::Item& item : h.items()) {
                if (item.window != "Work" || item.kind == ui::ItemKind::text) continue;
                EXPECT_LE(item.max.x, right + 0.5f) << tab << ": " << item.label;
            }
        }
    }
    // fontconfig keeps its configuration until told to let go: the leak check would count it.
    FcFini();
}

}  // namespace
}  // namespace moxtel::app
