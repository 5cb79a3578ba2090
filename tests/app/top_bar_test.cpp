/*
 * Drives the top bar through the test harness, which renders ImGui frames, finds items by window
 * and label, and clicks them. One test follows a Connect click from the busy snapshot request to
 * the connected status, the new label and the request file written for the host. Another keeps the
 * host's command running so it can check that Connect is disabled, that Cancel appears, and that
 * cancelling leaves the app idle and disconnected. The last test sets project and timeline names
 * straight on the state, across two window sizes and both busy states. It checks that the
 * shortened label stays between the item before it and the window's edge, and that its tooltip
 * carries the whole label.
 */
#include <string>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/fonts.hpp"
#include "app/top_bar.hpp"
#include "app/update.hpp"
#include "area_fixture.hpp"
#include "harness.hpp"
#include "platform/files.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;

// Before any connection both names are empty, so the label is the bare separator. The click only
// queues the snapshot request. wait_idle lets the worker finish, and only then do the status, the
// connected flag and the label show the sample timeline.
TEST(TopBar, ConnectReadsTheSampleTimelineThroughTheHost) {
    Harness h;
    h.frame();
    EXPECT_TRUE(h.shows("  /  "));
    const ui::Item* connect = h.find("Top/↻ Connect / refresh");
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(connect->enabled);

    h.click("Top/↻ Connect / refresh");
    EXPECT_TRUE(h.state().busy);
    EXPECT_EQ(h.state().pending_op, "snapshot");
    EXPECT_EQ(h.state().status, "Working in Resolve…");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.state().status, "Connected • 320 transcript units");
    EXPECT_TRUE(h.state().connected);
    EXPECT_TRUE(h.shows("Harbour Lights  /  Interviews – String-out v3"));
    // The request holds "op" and nothing else.
    EXPECT_EQ(platform::read_file(h.folder() / "runtime" / "request.json").value_or(""),
              R"({"op":"snapshot"})");
}

// The host mode keeps the command in flight long enough to see the busy top bar and to cancel it.
TEST(TopBar, WhileBusyConnectIsDisabledAndCancelEndsTheCommand) {
    HarnessOptions options;
    options.host_mode = "pidfile,sleep:20000,reply";
    Harness h(options);
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.state().busy);
    // A frame is drawn after the click so that the item list shows the busy state.
    h.frame();
    EXPECT_FALSE(h.find("Top/↻ Connect / refresh")->enabled);
    ASSERT_NE(h.find("Top/Cancel request"), nullptr);

    // The worker clears the flag when it takes a request: cancel once the host runs.
    ASSERT_TRUE(h.step_until([&] { return std::filesystem::exists(h.folder() / "standin.pid"); }));
    h.click("Top/Cancel request");
    // Clicking Cancel only raises the shared flag. The command ends later, so the status changes
    // only after wait_idle.
    EXPECT_TRUE(h.state().worker.cancel_flag->load());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.state().status,
              "Request cancelled. Completed Resolve operations remain; refresh before retrying.");
    EXPECT_FALSE(h.state().connected);
    h.frame();
    EXPECT_EQ(h.find("Top/Cancel request"), nullptr);
    EXPECT_TRUE(h.find("Top/↻ Connect / refresh")->enabled);
}

// One side of the shortened label: the name whole, or a start of its first line then "…".
void expect_start_of(std::string_view shown, std::string_view name) {
    // A name shown whole passes at once. Otherwise the side must end in the ellipsis, keep at
    // least one character, and be a prefix of the name up to its first newline. When there is no
    // newline, find returns npos and substr takes the whole name.
    if (shown == name) return;
    ASSERT_TRUE(shown.ends_with("…")) << shown;
    shown.remove_suffix(std::string_view("…").size());
    EXPECT_FALSE(shown.empty()) << "nothing of " << name << " is shown";
    const std::string_view first_line = name.substr(0, name.find('\n'));
    EXPECT_TRUE(first_line.starts_with(shown)) << shown << " is not a start of " << name;
}

// Drops spaces and newlines so that a tooltip wrapped at any width compares equal to the unwrapped
// label. Other whitespace, such as tabs, is kept.
std::string without_blanks(std::string_view text) {
    std::string kept;
    for (const char c : text)
        if (c != ' ' && c != '\n') kept += c;
    return kept;
}

// Long names give way, each to a start and "…", so that both stay inside the window, whatever
// else the row holds; the whole label shows on hover.
TEST(TopBar, LongNamesAreShortenedSoThatBothStayInTheWindow) {
    const std::string long_project =
        "Harbour Lights: the complete documentary, season two, director's cut 2024";
    // Pinning the length at 73 bytes makes any edit to the string show here instead of quietly
    // making the cases easier.
    ASSERT_EQ(long_project.size(), 73u);
    struct Case {
        std::string project;
        std::string timeline;
    };
    // The cases cover a long project, two long names, a long timeline beside a short project, a
    // project of two lines, CJK and emoji text whose byte counts differ from their widths, and an
    // empty project beside a doubled timeline.
    const Case cases[] = {
        {long_project, "Interviews – String-out v3"},
        {long_project, long_project + " — interviews, string-out, version three"},
        {"Harbour", "Interviews – String-out v3 " + long_project},
        {"Harbour Lights\nsecond line of the project's name", "Cut 1"},
        {"港口的灯光：完整纪录片第二季导演剪辑版港口的灯光：完整纪录片第二季导演剪辑版",
         "🎬 Interviews 🔥 String-out 🌊 v3 — the whole night at the harbour, all cameras"},
        {"", long_project + long_project},
    };
    {
        Harness h;
        // Real window fonts are needed so that text widths, and with them the points where names
        // are cut, match what the window draws.
        ASSERT_TRUE(h.use_window_fonts()) << "the Debian font packages are missing";
        ImGuiIO& io = ImGui::GetIO();
        for (const ImVec2 window : {ImVec2(900.0f, 600.0f), ImVec2(1280.0f, 820.0f)}) {
            for (const bool busy : {false, true}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(c.project + " / " + c.timeline);
                    SCOPED_TRACE(window.x);
                    SCOPED_TRACE(busy);
                    io.DisplaySize = window;
                    // The mouse is parked off-screen so that no tooltip from the previous case is
                    // open while this case is measured.
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                    h.state().busy = busy;
                    h.state().session.snapshot.project = c.project;
                    h.state().session.snapshot.timeline = c.timeline;
                    // Two frames let the layout settle after the size and the names change.
                    h.frames(2);
                    const std::string whole = c.project + "  /  " + c.timeline;
                    // The item is found by the whole label, while its value holds the text
                    // actually drawn.
                    const ui::Item* label = h.find("Top/" + whole);
                    ASSERT_NE(label, nullptr);
                    const ImGuiWindow* top = testing::window_named("Top");
                    EXPECT_LE(label->max.x, top->WorkRect.Max.x);
                    // The item just before the label depends on the state: Cancel request while
                    // busy, Dark otherwise. The label must begin to the right of it.
                    const ui::Item* before = h.find(busy ? "Top/Cancel request" : "Top/Dark");
                    EXPECT_LT(before->max.x, label->min.x);
                    // Each name on its own side of the one separator.
                    const std::string_view shown = label->value;
                    const std::size_t separator = shown.find("  /  ");
                    ASSERT_NE(separator, std::string_view::npos) << shown;
                    expect_start_of(shown.substr(0, separator), c.project);
                    // Five skips the separator: two spaces, a slash and two spaces.
                    expect_start_of(shown.substr(separator + 5), c.timeline);
                    if (shown == whole) continue;
                    EXPECT_NE(shown.find("…"), std::string_view::npos);

                    io.MousePos = testing::centre(*label);
                    h.frames(2);
                    // Every item in a window whose name starts with ##Tooltip is counted, so a
                    // count of one means the tooltip holds the label text alone.
                    const ui::Item* tooltip = nullptr;
                    std::size_t tooltip_texts = 0;
                    for (const ui::Item& item : h.items()) {
                        if (!item.window.starts_with("##Tooltip")) continue;
                        ++tooltip_texts;
                        if (item.label == whole) tooltip = &item;
                    }
                    ASSERT_NE(tooltip, nullptr);
                    // All of it, wrapped, and no line left out.
                    EXPECT_EQ(tooltip_texts, 1u);
                    EXPECT_EQ(without_blanks(tooltip->value), without_blanks(whole));
                }
            }
        }
        // Long names cut at the smallest window; short ones keep the label's form.
        io.DisplaySize = ImVec2(900.0f, 600.0f);
        h.state().session.snapshot.project = long_project;
        h.state().session.snapshot.timeline = "Cut 1";
        h.frame();
        EXPECT_NE(h.find("Top/" + long_project + "  /  Cut 1")->value, long_project + "  /  Cut 1");
        h.state().session.snapshot.project = "";
        h.state().session.snapshot.timeline = "";
        h.frame();
        EXPECT_EQ(h.find("Top/  /  ")->value, "  /  ");
        h.state().busy = false;
    }
    // fontconfig keeps its configuration until told to let go: the leak check would count it.
    FcFini();
}

}  // namespace
}  // namespace moxtel::app
