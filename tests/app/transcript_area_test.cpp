/*
 * Tests the transcript area at two levels. Some tests call the plain helpers directly: the ones
 * that choose the rows in view, size the list, lower texts for the filter, label start seconds,
 * build seek requests and create manual clips. Others drive the list window through the harness:
 * it builds only visible rows, and the tests cover the find field, the Start and End markers and
 * the create button. Local helpers fill the snapshot with numbered units, read back the drawn row
 * texts by their position after each ▶ button, and scroll the list with the mouse wheel. Several
 * tests compare the drawn rows against transcript_rows_in_view, so the list and the helper's
 * arithmetic must agree.
 */
#include "app/transcript_area.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/list_caches.hpp"
#include "app/update.hpp"
#include "area_fixture.hpp"
#include "engine/json/json_value.hpp"
#include "engine/records/record_write.hpp"
#include "engine/records/stable_id.hpp"
#include "harness.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;

// Whether the filter shows a unit with this text: the list's own match list, made for it alone.
bool shown_by_filter(std::string_view text, std::string_view filter) {
    // An empty filter matches everything without building a match list. Otherwise the list's own
    // refresh runs over a one-unit transcript, so the text is shown exactly when that single unit
    // survives.
    if (filter.empty()) return true;
    TranscriptMatches matches;
    refresh_transcript_matches(matches, {testing::unit(0, 1, std::string(text))}, filter, 0);
    return matches.units.size() == 1;
}
using testing::unit;

// The ImGui name of the scrolling list window, looked up to read its scroll position, size and
// content extent.
constexpr const char* list_window = "##transcript_list";

// Units are 90 frames long and start every 100 frames, so unit i spans i*100 to i*100+90 and reads
// "unit i". For example, unit 3 spans 300 to 390.
std::vector<engine::Segment> numbered_units(std::size_t count) {
    std::vector<engine::Segment> units;
    for (std::size_t i = 0; i < count; ++i) {
        const auto start = static_cast<std::int64_t>(i) * 100;
        units.push_back(unit(start, start + 90, fmt::format("unit {}", i)));
    }
    return units;
}

// Writes straight into the snapshot with timeline id tl-1. Nothing goes through the host, and the
// list picks up the change on the next frame.
void show_units(Harness& h, std::vector<engine::Segment> units, double fps = 25.0) {
    engine::Snapshot& snapshot = h.state().session.snapshot;
    snapshot.timeline_id = "tl-1";
    snapshot.fps = fps;
    snapshot.segments = std::move(units);
}

// The vertical step between row tops: the fixed row height plus ImGui's item spacing, which the
// list's content height leaves off after the last row.
float row_distance() {
    return transcript_row_height + ImGui::GetStyle().ItemSpacing.y;
}

// The texts of the rows the last frame built, in drawing order: each comes two items after
// its row's "▶".
std::vector<std::string> shown_units(const Harness& h) {
    std::vector<std::string> shown;
    const std::vector<ui::Item>& items = h.items();
    // The bound i + 2 < size keeps the lookahead in range, so a ▶ among the last two items is
    // skipped.
    for (std::size_t i = 0; i + 2 < items.size(); ++i)
        if (items[i].kind == ui::ItemKind::button && items[i].label == "▶")
            shown.push_back(items[i + 2].label);
    return shown;
}

// Wheels at a point 20 pixels inside the list's top-left corner so that the list, not the window
// around it, takes the scroll. Negative values move down.
void scroll_list(Harness& h, float wheel) {
    const ImGuiWindow* list = testing::window_named(list_window);
    ASSERT_NE(list, nullptr);
    h.scroll_at(ImVec2(list->Pos.x + 20.0f, list->Pos.y + 20.0f), wheel);
}

TEST(TranscriptArea, RowRangeCoversTheVisiblePartAndSlidesBackAtTheEnd) {
    struct Case {
        double top, bottom;
        std::size_t count;
        RowRange expected;
    };
    // Each expected range fits first = floor(top / 34) and end = ceil(bottom / 34) + 1, capped at
    // count by sliding back. For example, 2796..3396 gives 82..101, which slides to 81..100. Far
    // past the end, the top is off a boundary, so the span is 19 + 1 = 20 rows, 80..100.
    const Case cases[] = {
        {0, 600, 100, {0, 19}},        // ceil(600 / 34) = 18, plus one
        {340, 940, 100, {10, 29}},     // a top on a row boundary starts at that row
        {2796, 3396, 100, {81, 100}},  // one past the end: the range slides up one row
        {0, 600, 5, {0, 5}},           // shorter than the view: never below 0
        {0, 600, 0, {0, 0}},
        {1e9, 1e9 + 600, 100, {80, 100}},  // scrolled far past the end keeps its length
    };
    for (const Case& c : cases)
        EXPECT_EQ(transcript_rows_in_view(c.top, c.bottom, 34.0, c.count), c.expected)
            << c.top << ".." << c.bottom << " of " << c.count;

    // The height is count row distances less one trailing spacing: 100 × 34 − 4 = 3396, one row
    // gives 30, and zero rows give 0 rather than −4.
    EXPECT_EQ(transcript_content_height(0, 34.0, 4.0), 0.0);
    EXPECT_EQ(transcript_content_height(1, 34.0, 4.0), 30.0);
    EXPECT_EQ(transcript_content_height(100, 34.0, 4.0), 3396.0);
}

TEST(TranscriptArea, ListBuildsOnlyTheRowsInViewAtTheFixedDistance) {
    Harness h;
    show_units(h, numbered_units(1000));
    h.frames(2);
    const ImGuiWindow* list = testing::window_named(list_window);
    ASSERT_NE(list, nullptr);
    const float d = row_distance();
    // The extent is that of every unit, built or not.
    EXPECT_FLOAT_EQ(list->ContentSize.y, 1000.0f * d - ImGui::GetStyle().ItemSpacing.y);

    const RowRange top = transcript_rows_in_view(0.0, list->Size.y, d, 1000);
    ASSERT_GT(top.end, 10u);
    // There is one Start button per built row, so their count is the number of rows built. It must
    // equal the helper's range for the list's own height.
    EXPECT_EQ(h.count("Work/Start"), top.end - top.first);
    EXPECT_EQ(shown_units(h).front(), "unit 0");
    EXPECT_EQ(shown_units(h).back(), fmt::format("unit {}", top.end - 1));
    // Each row's top sits exactly one row distance below the one before it.
    for (std::size_t i = 1; i < h.count("Work/Start"); ++i)
        EXPECT_FLOAT_EQ(h.find("Work/Start", i)->min.y - h.find("Work/Start", i - 1)->min.y, d);

    scroll_list(h, -100000.0f);  // to the end
    list = testing::window_named(list_window);
    EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);
    const RowRange end =
        transcript_rows_in_view(list->Scroll.y, list->Scroll.y + list->Size.y, d, 1000);
    EXPECT_EQ(end.end, 1000u);
    EXPECT_EQ(h.count("Work/Start"), end.end - end.first);
    EXPECT_EQ(shown_units(h).front(), fmt::format("unit {}", end.first));
    EXPECT_EQ(shown_units(h).back(), "unit 999");
}

TEST(TranscriptArea, EmptyTranscriptShowsNoListAndCreatesNothing) {
    Harness h;
    h.frame();
    EXPECT_TRUE(h.shows("Transcript"));
    EXPECT_TRUE(h.shows(
        "Select a start and end, or search for repeated dialogue. Native transcript words retain "
        "actual timing."));
    EXPECT_TRUE(h.shows("Find"));
    EXPECT_EQ(h.count("Work/Start"), 0u);
    // With no units the list window is never begun, so the lookup finds nothing.
    EXPECT_EQ(testing::window_named(list_window), nullptr);
    const std::string status = h.state().status;
    // Create with no selection leaves the clips, the status and the undo history as they were.
    h.click("Work/＋ Create selected clip");
    EXPECT_TRUE(h.state().session.clips.empty());
    EXPECT_EQ(h.state().status, status);
    EXPECT_TRUE(h.state().undo_stack.empty());
}

TEST(TranscriptArea, FilterLowersWholeTextsFinalSigmaIncluded) {
    struct Case {
        const char* text;
        const char* filter;
        bool shown;
    };
    // Text and filter are lowered as whole strings before a plain substring search. A Σ lowers to
    // ς only at the end of a word in its own string. In ΟΔΟΣ alone it is final, which is why σ
    // fails and ς matches.
    const Case cases[] = {
        {"hello world", "HELLO", true},
        {"hello world", " hello", false},  // nothing is trimmed
        {"hello world", "o w", true},
        {"anything", "", true},
        {"ΟΔΟΣ ΑΘΗΝΑ", "οδος", true},  // Σ before a space lowers to the final ς
        {"ΟΔΟΣ ΑΘΗΝΑ", "ΟΔΟΣ Α", true},
        {"ΟΔΟΣΑΘ", "ΟΔΟΣ", false},  // the filter's Σ is final, the text's is not
        {"ΟΔΟΣΑΘ", "ΟΔΟ", true},
        {"ΟΔΟΣ", "σ", false},
        {"ΟΔΟΣ", "ς", true},
        {"İstanbul", "i̇st", true},  // U+0130 lowers to i and a combining dot
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown_by_filter(c.text, c.filter), c.shown) << c.text << " / " << c.filter;
}

TEST(TranscriptArea, FilteredListHoldsExactlyTheMatchesInOrder) {
    Harness h;
    std::vector<engine::Segment> units = numbered_units(100);
    units[3].text = "a Needle here";
    units[7].text = "NEEDLE again";
    units[90].text = "the last needle";
    show_units(h, units);
    h.frames(2);
    // The top of the first row before filtering, against which the packed matches are measured.
    const float first_row_y = h.find("Work/Start")->min.y;

    h.type("Work/##transcript_filter", "needle");
    h.frame();
    EXPECT_EQ(h.state().transcript_filter, "needle");
    // Typing in the find field changes only the filter, not the session, so dirty stays false.
    EXPECT_FALSE(h.state().dirty);
    // Every match, far apart or not, packed from the top; the list is as long as they are.
    EXPECT_EQ(shown_units(h),
              (std::vector<std::string>{"a Needle here", "NEEDLE again", "the last needle"}));
    ASSERT_EQ(h.count("Work/Start"), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(h.find("Work/Start", i)->min.y,
                        first_row_y + static_cast<float>(i) * row_distance());
    const ImGuiWindow* list = testing::window_named(list_window);
    EXPECT_FLOAT_EQ(list->ContentSize.y, 3.0f * row_distance() - ImGui::GetStyle().ItemSpacing.y);
    // With only three matches the list shrinks to its content instead of keeping its full height.
    EXPECT_FLOAT_EQ(list->Size.y, list->ContentSize.y);

    // The rows act on their own units.
    h.click("Work/Start", 2);
    EXPECT_EQ(h.state().selection_start, 90u);
    EXPECT_EQ(h.count("Work/Selected"), 1u);
    EXPECT_FLOAT_EQ(h.find("Work/Selected")->min.y, h.find("Work/the last needle")->min.y);

    // Nothing matches: no list at all.
    h.type("Work/##transcript_filter", "haystack");
    h.frame();
    EXPECT_EQ(h.count("Work/Start"), 0u);

    // A filter of Greek capitals goes through the same whole-text lowering.
    units[95].text = "ΟΔΟΣ ΑΘΗΝΑ";
    units[96].text = "ΟΔΟΣΑΘ";
    show_units(h, units);
    // ΟΔΟΣΑΘ is left out: the filter's closing Σ lowers to final ς, while inside that text it
    // lowers to σ.
    h.type("Work/##transcript_filter", "ΟΔΟΣ");
    h.frame();
    EXPECT_EQ(shown_units(h), (std::vector<std::string>{"ΟΔΟΣ ΑΘΗΝΑ"}));

    // Cleared: the whole transcript again, extent and all.
    h.type("Work/##transcript_filter", "");
    // Two frames, because the extent is read from the window after the unfiltered list has been
    // laid out again.
    h.frames(2);
    EXPECT_FLOAT_EQ(testing::window_named(list_window)->ContentSize.y,
                    100.0f * row_distance() - ImGui::GetStyle().ItemSpacing.y);
    EXPECT_EQ(shown_units(h).front(), "unit 0");
}

// On the sample timeline "storm" is said in 24 units spread over the whole transcript; each
// of them can be scrolled to, and no page of the list is blank.
TEST(TranscriptArea, EveryMatchOfTheSampleTimelineIsReachedByScrolling) {
    Harness h;
    testing::connect(h);
    const std::vector<engine::Segment>& segments = h.state().session.snapshot.segments;
    // The sample timeline served through the host has 320 units, and the same filter the list uses
    // finds storm in 24 of them.
    ASSERT_EQ(segments.size(), 320u);
    std::vector<std::string> expected;
    for (const engine::Segment& segment : segments)
        if (shown_by_filter(segment.text, "storm")) expected.push_back(segment.text);
    ASSERT_EQ(expected.size(), 24u);

    h.type("Work/##transcript_filter", "storm");
    h.frames(2);
    const ImGuiWindow* list = testing::window_named(list_window);
    ASSERT_NE(list, nullptr);
    const float d = row_distance();
    EXPECT_FLOAT_EQ(list->ContentSize.y, 24.0f * d - ImGui::GetStyle().ItemSpacing.y);
    ASSERT_GT(list->ScrollMax.y, 0.0f) << "the test needs more matches than fit";

    std::vector<bool> seen(expected.size(), false);
    // Each step checks that the drawn rows are exactly the matches in the helper's range at the
    // current scroll, then scrolls one wheel notch. Forty steps bound the loop, which stops once
    // the scroll reaches its maximum.
    for (int step = 0; step < 40; ++step) {
        list = testing::window_named(list_window);
        const RowRange range =
            transcript_rows_in_view(list->Scroll.y, list->Scroll.y + list->Size.y, d, 24);
        const std::vector<std::string> shown = shown_units(h);
        ASSERT_EQ(shown, std::vector<std::string>(expected.begin() + range.first,
                                                  expected.begin() + range.end))
            << "scrolled to " << list->Scroll.y;
        for (std::size_t i = range.first; i < range.end; ++i) seen[i] = true;
        if (list->Scroll.y >= list->ScrollMax.y) break;
        scroll_list(h, -1.0f);
    }
    // Every match must have fallen inside some checked range.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// The list of matches is made once per filter text and transcript, and again whenever either
// changes: a new filter, a refresh, imported subtitles, a loaded session.
TEST(TranscriptArea, MatchesAreFoundAgainForEveryNewTranscript) {
    testing_support::TempFolder host;
    engine::Snapshot timeline;
    timeline.timeline_id = "tl-storm";
    timeline.fps = 25.0;
    timeline.end = 1000;
    timeline.segments = {unit(0, 10, "a storm"), unit(10, 20, "calm"), unit(20, 30, "Storm again")};
    HarnessOptions options;
    // The harness's host reads the timeline written to this temporary folder, so rewriting the
    // file and connecting again serves new segments.
    options.host_timeline = testing::write_timeline(host.path(), timeline);
    Harness h(options);
    testing::connect(h);
    h.type("Work/##transcript_filter", "storm");
    h.frame();
    EXPECT_EQ(shown_units(h), (std::vector<std::string>{"a storm", "Storm again"}));

    // A refresh with as many units, other texts.
    timeline.segments = {unit(0, 10, "calm"), unit(10, 20, "the storm"), unit(20, 30, "calm")};
    (void)testing::write_timeline(host.path(), timeline);
    testing::connect(h);
    h.frame();
    EXPECT_EQ(shown_units(h), (std::vector<std::string>{"the storm"}));

    const std::filesystem::path cues = h.folder() / "cues.srt";
    ASSERT_TRUE(platform::write_file(cues,
                                     "1\n00:00:01,000 --> 00:00:02,000\nstorm one\n\n"
                                     "2\n00:00:02,000 --> 00:00:03,000\nquiet\n\n"
                                     "3\n00:00:03,000 --> 00:00:04,000\nstorm two\n"));
    // The dialogs object hands back this path as the chosen file when the import button asks for
    // one.
    h.dialogs().answers.push_back(cues);
    h.click("Side/Import SRT / VTT");
    h.frame();
    // The imported cues become the transcript, and only the two that contain storm remain.
    EXPECT_EQ(shown_units(h), (std::vector<std::string>{"storm one", "storm two"}));

    engine::Session session;
    session.snapshot = timeline;
    session.snapshot.segments = {unit(0, 10, "storm"), unit(10, 20, "storm"),
                                 unit(20, 30, "storm")};
    const std::filesystem::path saved = h.folder() / "other.json";
    ASSERT_TRUE(platform::write_file(saved, engine::session_to_json(session)));
    h.dialogs().answers.push_back(saved);
    h.click("Side/Load session…");
    h.frame();
    EXPECT_EQ(shown_units(h), (std::vector<std::string>{"storm", "storm", "storm"}));
    // Loading a session keeps the filter text and applies it to the loaded units.
    EXPECT_EQ(h.state().transcript_filter, "storm");
}

TEST(TranscriptArea, SecondsLabel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int64_t frame;
        double fps;
        const char* text;
    };
    // Seconds are frame / fps to two decimals; for example, 1000 / 29.97 = 33.367 gives 33.37s.
    // Rates of 0, NaN and 0.5 all give the frame count itself, as 250.00s, and a negative frame
    // keeps its sign.
    const Case cases[] = {
        {250, 25.0, "10.00s"}, {1000, 29.97, "33.37s"}, {250, 0.0, "250.00s"},
        {250, nan, "250.00s"}, {250, 0.5, "250.00s"},   {-50, 25.0, "-2.00s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_seconds_label(c.frame, c.fps), c.text) << c.frame << " at " << c.fps;

    Harness h;
    show_units(h, {unit(250, 300, "ten seconds in")});
    h.frame();
    EXPECT_TRUE(h.shows("10.00s"));
}

TEST(TranscriptArea, StartAndEndShowTheirMarkerInTheClickFrame) {
    Harness h;
    show_units(h, numbered_units(5));
    // Start on the third row sets selection index 2, and its marker appears on that row in the
    // same frame as the click.
    h.click("Work/Start", 2);
    EXPECT_EQ(h.state().selection_start, 2u);
    EXPECT_EQ(h.count("Work/Selected"), 1u);
    EXPECT_FLOAT_EQ(h.find("Work/Selected")->min.y, h.find("Work/unit 2")->min.y);

    // Both markers on one row: one label.
    h.click("Work/End", 2);
    EXPECT_EQ(h.state().selection_end, 2u);
    EXPECT_EQ(h.count("Work/Selected"), 1u);
    // Moving End to unit 4 puts the markers on two rows, so there are two labels.
    h.click("Work/End", 4);
    EXPECT_EQ(h.count("Work/Selected"), 2u);
    // Marking is not session data, so it never sets dirty.
    EXPECT_FALSE(h.state().dirty);
}

// A unit too long for its row, or of several lines, shows the start of its first line with
// "…" inside the list, beside the marker when selected, and whole on hover.
TEST(TranscriptArea, LongAndMultiLineUnitsStayInTheirRow) {
    std::string long_text;
    // Forty "wordN " pieces make 270 bytes, far wider than any row.
    for (int i = 0; i < 40; ++i) long_text += fmt::format("word{} ", i);
    const std::string lines = "first line\nsecond line\nthird line";
    Harness h;
    show_units(h, {unit(0, 10, long_text), unit(10, 20, lines), unit(20, 30, "short")});
    // A Start marker on the long unit checks that the marker label also fits beside a shortened
    // row.
    h.click("Work/Start", 0);
    h.frame();
    const ImGuiWindow* list = testing::window_named(list_window);
    ASSERT_NE(list, nullptr);
    const float right = list->InnerRect.Max.x;
    for (const std::string& text : {long_text, lines}) {
        SCOPED_TRACE(text.substr(0, 12));
        const ui::Item* row = h.find("Work/" + text);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->value.ends_with("…")) << row->value;
        EXPECT_EQ(row->value.find('\n'), std::string::npos);
        EXPECT_LE(row->max.x, right);
        EXPECT_LE(row->max.y - row->min.y, transcript_row_height);
    }
    // The shortened multi-line row begins with its first line; the first ten bytes are "first
    // line".
    EXPECT_TRUE(lines.starts_with(h.find("Work/" + lines)->value.substr(0, 10)));
    ASSERT_NE(h.find("Work/Selected"), nullptr);
    EXPECT_LE(h.find("Work/Selected")->max.x, right);
    EXPECT_EQ(h.find("Work/short")->value, "short");

    h.state().selection_start.reset();
    const ui::Item* row = h.find("Work/" + long_text);
    ImGui::GetIO().MousePos = testing::centre(*row);
    h.frames(2);
    // Two items carry the long text as their label: the row and its tooltip.
    EXPECT_EQ(h.count(long_text), 2u) << "the whole text in a tooltip";
}

TEST(TranscriptArea, CreateSelectedClipAppendsSwitchesAndUndoes) {
    Harness h;
    show_units(h, {unit(0, 40, "zero"), unit(50, 120, "one"), unit(130, 200, "two"),
                   unit(210, 260, "three")});
    const std::string status = h.state().status;
    h.click("Work/Start", 1);
    h.click("Work/End", 3);
    h.click("Work/＋ Create selected clip");

    ASSERT_EQ(h.state().session.clips.size(), 1u);
    const engine::Clip& made = h.state().session.clips[0];
    // The clip runs from the start of unit 1 (50) to the end of unit 3 (260). Its id is built from
    // the timeline id, those frames and the word manual.
    EXPECT_EQ(made.id, engine::make_stable_id("tl-1", 50, 260, "manual"));
    EXPECT_EQ(made.title, "Clip 01");
    EXPECT_EQ(made.start, 50);
    EXPECT_EQ(made.end, 260);
    EXPECT_FALSE(made.approved);
    EXPECT_EQ(made.status, "Manual transcript selection");
    EXPECT_TRUE(made.hook.empty() && made.translation.empty() && made.take_status.empty() &&
                made.reel.empty());
    EXPECT_TRUE(h.state().dirty);
    // Creating switches to the clips tab but keeps the selection and the status.
    EXPECT_EQ(h.state().tab, Tab::ClipsAndRetakes);
    EXPECT_EQ(h.state().status, status);
    EXPECT_EQ(h.state().selection_start, 1u);
    EXPECT_EQ(h.state().selection_end, 3u);
    ASSERT_EQ(h.state().undo_stack.size(), 1u);
    // The undo entry holds the clip list as it was before the clip was added, which is empty.
    EXPECT_TRUE(h.state().undo_stack[0].clips.empty());

    h.frame();
    EXPECT_NE(h.find("Work/Clip 01"), nullptr);
    // Undo restores that empty list and clears the clip selection, but the transcript markers
    // stay.
    h.press_ctrl('Z');
    EXPECT_TRUE(h.state().session.clips.empty());
    EXPECT_FALSE(h.state().selected_clip.has_value());
    EXPECT_EQ(h.state().selection_start, 1u);
    EXPECT_EQ(h.state().selection_end, 3u);
}

TEST(TranscriptArea, CreateSelectedClipCases) {
    Harness h;
    // Unit 2 starts before unit 1 ends (overlapping units); unit 3 is empty.
    show_units(
        h, {unit(0, 100, "a"), unit(150, 300, "b"), unit(200, 400, "c"), unit(500, 500, "empty")});
    AppState& state = h.state();
    struct Case {
        std::optional<std::size_t> start, end;
        std::size_t clips_before;
        // Empty: nothing happens at all; else the made clip's title, start and end, or
        // the refusal.
        const char* outcome;
        std::int64_t from = 0, to = 0;
    };
    // Frames come from the start unit's start and the end unit's end, so units 2..1 give 200..300
    // even though unit 1 starts first. The empty unit 3, whose start equals its end, is refused by
    // that same frame check. Titles number from the clip count, so 99 existing clips give Clip
    // 100.
    const Case cases[] = {
        {std::nullopt, 1, 0, ""},
        {1, std::nullopt, 0, ""},
        {1, 4, 0, ""},  // names no unit
        {1, 1, 0, "Clip 01", 150, 300},
        {2, 0, 0, "End must follow start."},
        {2, 1, 0, "Clip 01", 200, 300},  // the later start still before the earlier end
        {3, 3, 0, "End must follow start."},
        {0, 2, 3, "Clip 04", 0, 400},
        {0, 2, 99, "Clip 100", 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Each case resets clips, undo history, status, dirty and tab so that the outcome depends
        // on its own selection alone.
        state.session.clips.assign(c.clips_before, testing::clip("old", 0, 1));
        state.undo_stack.clear();
        state.status = "before";
        state.dirty = false;
        state.tab = Tab::Transcript;
        state.selection_start = c.start;
        state.selection_end = c.end;
        create_manual_clip(state);
        const std::string outcome = c.outcome;
        if (outcome.empty() || outcome == "End must follow start.") {
            EXPECT_EQ(state.session.clips.size(), c.clips_before);
            EXPECT_TRUE(state.undo_stack.empty());
            EXPECT_FALSE(state.dirty);
            EXPECT_EQ(state.tab, Tab::Transcript);
            EXPECT_EQ(state.status, outcome.empty() ? "before" : outcome);
        } else {
            ASSERT_EQ(state.session.clips.size(), c.clips_before + 1);
            EXPECT_EQ(state.session.clips.back().title, outcome);
            EXPECT_EQ(state.session.clips.back().start, c.from);
            EXPECT_EQ(state.session.clips.back().end, c.to);
            EXPECT_EQ(state.undo_stack.size(), 1u);
            EXPECT_EQ(state.status, "before");
        }
    }

    // The same two units twice: equal identities, both clips kept.
    state.session.clips.clear();
    state.selection_start = 0;
    state.selection_end = 1;
    create_manual_clip(state);
    create_manual_clip(state);
    ASSERT_EQ(state.session.clips.size(), 2u);
    // The id is built only from timeline and frames, so two clips over the same range share it,
    // and creation keeps both.
    EXPECT_EQ(state.session.clips[0].id, state.session.clips[1].id);
    EXPECT_EQ(state.session.clips[1].title, "Clip 02");
}

TEST(TranscriptArea, SeekRequestTextAndBusyRows) {
    // The expected text lists the keys as frame, op, timeline_id and escapes the quote inside the
    // id.
    EXPECT_EQ(engine::json::write_compact(make_seek_request("", 0)),
              R"({"frame":0,"op":"seek","timeline_id":""})");
    EXPECT_EQ(engine::json::write_compact(make_seek_request("a\"b", -5)),
              R"({"frame":-5,"op":"seek","timeline_id":"a\"b"})");

    HarnessOptions options;
    // The host waits before replying, so the seek stays pending while the rows are inspected.
    options.host_mode = "sleep:300,reply";
    Harness h(options);
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.wait_idle());
    h.frame();
    ASSERT_GT(h.count("Work/▶"), 1u);

    h.click("Work/▶", 0);
    ASSERT_TRUE(h.state().busy);
    EXPECT_EQ(h.state().pending_op, "seek");
    h.frame();
    // While the seek is pending, every ▶ row button is disabled.
    for (std::size_t i = 0; i < h.count("Work/▶"); ++i) EXPECT_FALSE(h.find("Work/▶", i)->enabled);
    // Marking and making clips go on while the connector works.
    EXPECT_TRUE(h.find("Work/Start")->enabled);
    h.click("Work/Start", 0);
    h.click("Work/End", 0);
    h.click("Work/＋ Create selected clip");
    EXPECT_EQ(h.state().session.clips.size(), 1u);

    ASSERT_TRUE(h.wait_idle());
    // The first ▶ sends its unit's start frame and the timeline's id. The status then shows the
    // host's reply.
    EXPECT_EQ(
        platform::read_file(h.folder() / "runtime" / "request.json").value_or(""),
        R"({"frame":86405,"op":"seek","timeline_id":"1f7c3e52-9a4b-4d0e-8c61-2b5a7d9e0f13"})");
    EXPECT_EQ(h.state().status,
              "Stand-in host: would move the playhead of timeline "
              "\"1f7c3e52-9a4b-4d0e-8c61-2b5a7d9e0f13\" to frame 86405");
}

TEST(TranscriptArea, CtrlZInTheFindFieldUndoesTheClipListNotTheField) {
    Harness h;
    show_units(h, numbered_units(3));
    h.type("Work/##transcript_filter", "unit");
    // The find field keeps keyboard focus, so the Ctrl+Z below arrives while it is active.
    ASSERT_EQ(ImGui::GetActiveID(), ImGui::GetCurrentContext()->InputTextState.ID);

    // Nothing to undo: the field keeps its text (its own undo would have removed the typing).
    h.press_ctrl('Z');
    h.frame();
    EXPECT_EQ(h.state().transcript_filter, "unit");

    h.state().session.clips.push_back(testing::clip("kept", 0, 10));
    push_undo(h.state());
    h.state().session.clips.push_back(testing::clip("added", 20, 30));
    h.type("Work/##transcript_filter", "unit 1");
    // With one undo entry, the shortcut brings the clip list back to kept alone, and the filter
    // stays as typed.
    h.press_ctrl('Z');
    h.frames(2);
    ASSERT_EQ(h.state().session.clips.size(), 1u);
    EXPECT_EQ(h.state().session.clips[0].title, "kept");
    EXPECT_EQ(h.state().transcript_filter, "unit 1");
}

}  // namespace
}  // namespace moxtel::app
