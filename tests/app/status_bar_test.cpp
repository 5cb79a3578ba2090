#include "app/status_bar.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/update.hpp"
#include "area_fixture.hpp"
#include "harness.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;

const ui::Item* in_status(const Harness& h, ui::ItemKind kind) {
    for (const ui::Item& item : h.items())
        if (item.window == status_window && item.kind == kind) return &item;
    return nullptr;
}

// As the toolkit draws it: a line break at the very end starts no line.
std::size_t line_count(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// What the bar must keep whatever the status: its height within three lines and a quarter of
// the window, the work area beside it, and the separator and the counts in the bar, in order.
void expect_bar_holds(Harness& h, std::size_t lines) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImGuiWindow* bar = ImGui::FindWindowByName(status_window);
    ASSERT_NE(bar, nullptr);
    const float line = ImGui::GetTextLineHeight();
    EXPECT_FLOAT_EQ(bar->Size.y, static_cast<float>(lines) * line + 2.0f * style.WindowPadding.y);
    EXPECT_LE(bar->Size.y, std::min(3.0f * line + 2.0f * style.WindowPadding.y, display.y / 4.0f));
    const ImGuiWindow* work = ImGui::FindWindowByName(work_window);
    EXPECT_FLOAT_EQ(work->Pos.y + work->Size.y, bar->Pos.y);

    const ui::Item* status = in_status(h, ui::ItemKind::text);
    const ui::Item* separator = in_status(h, ui::ItemKind::separator);
    const ui::Item* counts = h.find("Status/0 approved / 0 clips");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(separator, nullptr);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(line_count(status->value), lines);
    EXPECT_LT(status->max.x, separator->min.x);
    EXPECT_LT(separator->max.x, counts->min.x);
    const ImRect inside = bar->InnerClipRect;
    for (const ui::Item* item : {status, separator, counts})
        EXPECT_TRUE(inside.Contains(ImRect(item->min, item->max)))
            << item->label.substr(0, 40) << " at " << item->min.x << "," << item->min.y;
    EXPECT_FLOAT_EQ(separator->max.y - separator->min.y, status->max.y - status->min.y);
}

bool tooltip_shows(const Harness& h, std::string_view text) {
    for (const ui::Item& item : h.items())
        if (item.window.starts_with("##Tooltip") && item.label == text) return true;
    return false;
}

void hover_status(Harness& h) {
    ImGui::GetIO().MousePos = testing::centre(*in_status(h, ui::ItemKind::text));
    h.frame();
}

TEST(StatusBar, ShortStatusesShowWholeBesideTheCounts) {
    struct Case {
        const char* status;
        std::size_t lines;
    };
    const Case cases[] = {
        {"Connected • 320 transcript units", 1},
        {"", 1},
        {"Two short lines:\nthe second one", 2},
        {"A line break at the end\n", 1},
    };
    Harness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        h.state().status = c.status;
        h.frames(2);
        expect_bar_holds(h, c.lines);
        const ui::Item* status = in_status(h, ui::ItemKind::text);
        EXPECT_EQ(status->label, c.status);
        EXPECT_EQ(status->value, c.status);
        hover_status(h);
        EXPECT_FALSE(tooltip_shows(h, c.status));
    }
}

TEST(StatusBar, LongStatusesShowTheirFirstLinesAndTheWholeTextOnHover) {
    std::vector<std::string> titles;
    for (int i = 1; i <= 300; ++i) titles.push_back(fmt::format("Occurrence {} of the storm", i));
    const std::string traceback =
        "Lua connector failed: bridge.lua:212: attempt to index a nil value (field 'timeline')\n"
        "stack traceback:\n"
        "\tbridge.lua:212: in function 'seek'\n"
        "\tbridge.lua:530: in main chunk\n"
        "\t[C]: in ?";
    struct Case {
        std::string status;
        // The status as shown at 1280 points, when its lines are known.
        std::string shown;
    };
    const std::vector<Case> cases = {
        {fmt::format("Imported {} clips: {}", titles.size(), fmt::join(titles, ", ")), ""},
        {fmt::format("{}", fmt::join(titles, "\n")),
         "Occurrence 1 of the storm\nOccurrence 2 of the storm\nOccurrence 3 of the storm…"},
        {traceback,
         "Lua connector failed: bridge.lua:212: attempt to index a nil value (field "
         "'timeline')\nstack traceback:\n\tbridge.lua:212: in function 'seek'…"},
    };
    for (const ImVec2 window : {ImVec2(1280.0f, 820.0f), ImVec2(900.0f, 600.0f)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status.substr(0, 40));
            SCOPED_TRACE(window.x);
            Harness h;
            ImGui::GetIO().DisplaySize = window;
            h.state().status = c.status;
            h.frames(2);
            expect_bar_holds(h, 3);
            const ui::Item* status = in_status(h, ui::ItemKind::text);
            EXPECT_EQ(status->label, c.status);
            EXPECT_TRUE(status->value.ends_with("…")) << status->value;
            if (!c.shown.empty() && window.x == 1280.0f) {
                EXPECT_EQ(status->value, c.shown);
            }
            hover_status(h);
            EXPECT_TRUE(tooltip_shows(h, c.status));
        }
    }
}

// Three lines are at most a quarter of the window; in a low window fewer lines show.
TEST(StatusBar, AQuarterOfALowWindowLimitsTheLines) {
    Harness h;
    ImGui::GetIO().DisplaySize = ImVec2(900.0f, 200.0f);
    h.state().status = "one\ntwo\nthree\nfour";
    h.frames(2);
    expect_bar_holds(h, 2);
    EXPECT_EQ(in_status(h, ui::ItemKind::text)->value, "one\ntwo…");
}

// A status too wide for the line wraps in the room the separator and the counts leave it.
TEST(StatusBar, AWideStatusWrapsBesideTheSeparatorAndTheCounts) {
    Harness h;
    h.frame();
    std::string status = "Imported";
    while (ImGui::CalcTextSize(status.c_str()).x < 1300.0f) status += " storm";
    h.state().status = status;
    h.frames(2);
    expect_bar_holds(h, 2);
    const ui::Item* shown = in_status(h, ui::ItemKind::text);
    std::string joined = shown->value;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, status);
}

// The tooltip's text (recorded with the whole status as its label) and its last line.
struct Tooltip {
    const ui::Item* text = nullptr;
    const ui::Item* note = nullptr;
};

Tooltip hovered_tooltip(Harness& h) {
    ImGui::GetIO().MousePos = testing::centre(*in_status(h, ui::ItemKind::text));
    // The toolkit sizes and places a tooltip from what it held in the frame before.
    h.frames(2);
    Tooltip tooltip;
    for (const ui::Item& item : h.items()) {
        if (!item.window.starts_with("##Tooltip")) continue;
        if (item.label == h.state().status)
            tooltip.text = &item;
        else
            tooltip.note = &item;
    }
    return tooltip;
}

void expect_tooltip_inside_window() {
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    const ImRect display(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize);
    EXPECT_TRUE(display.Contains(tooltip->Rect()))
        << tooltip->Pos.x << "," << tooltip->Pos.y << " size " << tooltip->Size.x << "x"
        << tooltip->Size.y;
}

std::vector<std::string> numbered_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(fmt::format("line {:05}", i));
    return lines;
}

// A status longer than the window's height shows its first lines in the tooltip, and how many
// lines are left; the room is used, and nothing is cut by the window's edge. Lines are counted
// only so far past the shown ones: beyond that, the count is the least there are.
TEST(StatusBar, TheTooltipOfAVeryLongStatusStaysInTheWindowAndCountsWhatIsLeft) {
    const std::string lines = fmt::format("{}", fmt::join(numbered_lines(300), "\n"));
    std::string one_line;
    while (one_line.size() < 20000) one_line += "storm ";
    std::string huge_line;
    while (huge_line.size() < 200000) huge_line += "storm ";
    struct Case {
        std::string status;
        // The numbered lines of the status, each short enough for one line of the tooltip; 0
        // for a status of one line.
        int lines;
        // The tooltip's last line, {} for the lines left.
        std::string note;
    };
    const std::string exact = "… {} more lines — click to copy the whole text";
    const Case cases[] = {
        {lines, 300, exact},
        {lines + "\n", 300, exact},
        {one_line, 0, "… 1 more line — click to copy the whole text"},
        {huge_line, 0, "… 1+ more lines — click to copy the whole text"},
        {fmt::format("{}", fmt::join(numbered_lines(20000), "\n")), 20000,
         "… {}+ more lines — click to copy the whole text"},
    };
    for (const ImVec2 window : {ImVec2(900.0f, 600.0f), ImVec2(1280.0f, 820.0f)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.status.substr(0, 20));
            SCOPED_TRACE(window.x);
            Harness h;
            ImGui::GetIO().DisplaySize = window;
            h.state().status = c.status;
            h.frames(2);
            const Tooltip tooltip = hovered_tooltip(h);
            ASSERT_NE(tooltip.text, nullptr);
            ASSERT_NE(tooltip.note, nullptr);
            expect_tooltip_inside_window();
            const std::size_t shown = line_count(tooltip.text->value);
            EXPECT_GT(static_cast<float>(shown) * ImGui::GetTextLineHeight(), window.y * 0.6f);
            if (c.lines == 0) {
                // Wrapped where the blanks were; the rest of the one line is the line left.
                std::string joined = tooltip.text->value;
                std::replace(joined.begin(), joined.end(), '\n', ' ');
                EXPECT_TRUE(c.status.starts_with(joined));
                EXPECT_EQ(tooltip.note->label, c.note);
                continue;
            }
            const std::vector<std::string> all = numbered_lines(c.lines);
            const std::vector<std::string> first(all.begin(),
                                                 all.begin() + static_cast<long>(shown));
            EXPECT_EQ(tooltip.text->value, fmt::format("{}", fmt::join(first, "\n")));
            const std::size_t left = all.size() - shown;
            if (c.note == exact) {
                EXPECT_EQ(tooltip.note->label, fmt::format(fmt::runtime(c.note), left));
                continue;
            }
            // At least this many, and fewer than there are.
            const std::string& note = tooltip.note->label;
            ASSERT_TRUE(note.starts_with("… ")) << note;
            const std::size_t least = std::stoul(note.substr(std::string_view("… ").size()));
            EXPECT_EQ(note, fmt::format(fmt::runtime(c.note), least));
            EXPECT_LT(least, left);
            EXPECT_GT(least, 1000u);
        }
    }
}

// A click on a shortened status puts the whole of it on the clipboard, a NUL as a space, and
// leaves the status as it is; a status shown whole copies nothing.
TEST(StatusBar, AClickOnAShortenedStatusCopiesItWhole) {
    std::string numbered;
    for (int i = 0; i < 300; ++i) numbered += fmt::format("line {:03}\n", i);
    const std::string with_nul = numbered + std::string("after\0the NUL", 13);
    const std::string traceback =
        "Lua connector failed: bridge.lua:212: attempt to index a nil value\n"
        "stack traceback:\n\tbridge.lua:212: in function 'seek'\n\t[C]: in ?";
    for (const std::string& status : {with_nul, traceback}) {
        SCOPED_TRACE(status.substr(0, 20));
        Harness h;
        ImGui::GetIO().DisplaySize = ImVec2(900.0f, 600.0f);
        h.state().status = status;
        h.frames(2);
        if (status == traceback) {
            // All of it in the tooltip, which still says what a click does.
            const Tooltip tooltip = hovered_tooltip(h);
            ASSERT_NE(tooltip.note, nullptr);
            EXPECT_EQ(tooltip.note->label, "Click to copy the whole text");
        }
        ImGui::SetClipboardText("before");
        h.click_at(testing::centre(*in_status(h, ui::ItemKind::text)));
        std::string expected = status;
        std::replace(expected.begin(), expected.end(), '\0', ' ');
        EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
        EXPECT_EQ(h.state().status, status);
    }

    Harness h;
    h.state().status = "Connected • 320 transcript units";
    h.frames(2);
    ImGui::SetClipboardText("before");
    h.click_at(testing::centre(*in_status(h, ui::ItemKind::text)));
    EXPECT_STREQ(ImGui::GetClipboardText(), "before");
}

}  // namespace
}  // namespace moxtel::app
