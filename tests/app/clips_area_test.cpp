/*
 * Drives the clips-and-retakes area through a Harness that runs toolkit frames and records each
 * widget under a "Window/label" path, then checks both the AppState it changes and what it drew.
 * Most tests put clips straight into the state with show_clips and never connect; the tests that
 * need the host write a timeline file and connect first. Covered here: the phrase search and how
 * it skips identities it already holds, the card list's height, shortening and building only
 * visible rows, the row buttons and the order their requests apply in, the editor fields and their
 * bounds, the shown counts, and undo. List-wide changes (search, move, delete) push an undo copy,
 * while approvals and field edits only mark the session dirty.
 */
#include "app/clips_area.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/update.hpp"
#include "area_fixture.hpp"
#include "engine/records/record_write.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/search/occurrences.hpp"
#include "harness.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace moxtel::app {
namespace {

using testing::clip;
using testing::Harness;
using testing::HarnessOptions;
using testing::unit;

// The count in this message is of candidates found, not of clips added: a search whose two
// candidates share one identity still reports two.
constexpr const char* found_two = "Found 2 candidates. Preview and approve the intended takes.";

// Sets only what the area reads: "tl-1" goes into every stable id a search makes, fps turns frames
// into seconds on the cards, and end is the upper bound of the frame fields. The default of 100000
// keeps the test frames inside that bound. No frame runs here, so the caller must draw or click
// before checking anything.
void show_clips(Harness& h, std::vector<engine::Clip> clips, double fps = 25.0,
                std::int64_t end = 100000) {
    AppState& state = h.state();
    state.tab = Tab::ClipsAndRetakes;
    state.session.snapshot.timeline_id = "tl-1";
    state.session.snapshot.fps = fps;
    state.session.snapshot.end = end;
    state.session.clips = std::move(clips);
}

// Clips of 100 frames with 100-frame gaps, so no pair overlaps and titles() reads "ABCDE" until a
// test reorders them.
std::vector<engine::Clip> five_clips() {
    return {clip("A", 0, 100), clip("B", 200, 300), clip("C", 400, 500), clip("D", 600, 700),
            clip("E", 800, 900)};
}

// Concatenates the titles so that a list order can be compared as one short string.
std::string titles(const AppState& state) {
    std::string all;
    for (const engine::Clip& c : state.session.clips) all += c.title;
    return all;
}

TEST(ClipsArea, EmptyListShowsTheSearchRowsAndNoEditor) {
    Harness h;
    show_clips(h, {});
    h.state().selected_clip = 0;  // names no clip: no editor
    h.frame();
    for (const char* text :
         {"Clips & retakes",
          "Legacy phrase input finds every exact occurrence. No occurrence is automatically "
          "approved.",
          "Start phrase", "End phrase", "Maximum seconds",
          "0 overlapping pairs • review duplicates before approving"})
        EXPECT_TRUE(h.shows(text)) << text;
    // The area draws the search rows even with no timeline read and no clips.
    EXPECT_NE(h.find("Work/##start_phrase"), nullptr);
    EXPECT_NE(h.find("Work/##end_phrase"), nullptr);
    // A drag widget, not a text field, which is why later tests set it with type_into_drag.
    EXPECT_EQ(h.find("Work/##max_seconds")->kind, ui::ItemKind::drag);
    // The search button stays enabled with empty phrases and an empty list.
    EXPECT_TRUE(h.find("Work/⌕ Find all occurrences")->enabled);
    EXPECT_EQ(h.find("Work/▶ Preview start"), nullptr);
    EXPECT_EQ(h.find("Work/##clip_title"), nullptr);
}

// Unit 0 holds both phrases, giving the candidate 0..100. "start here" in unit 1 closes on "end
// it" in unit 2, giving 100..300.
TEST(ClipsArea, FindAllOccurrencesReportsEveryCandidateAndAddsNewIdentities) {
    Harness h;
    show_clips(h, {});
    h.state().session.snapshot.segments = {unit(0, 100, "start here and end it", "a.mov"),
                                           unit(100, 200, "start here again", "a.mov"),
                                           unit(200, 300, "and end it now", "a.mov")};
    h.type("Work/##start_phrase", "start here");
    h.type("Work/##end_phrase", "end it");
    // Typing the phrases changes no session data, so the session is still clean.
    EXPECT_FALSE(h.state().dirty);
    h.click("Work/⌕ Find all occurrences");

    EXPECT_EQ(h.state().status, found_two);
    EXPECT_TRUE(h.state().dirty);
    // The search pushes one copy of the list as it was before the search, here the empty list.
    ASSERT_EQ(h.state().undo_stack.size(), 1u);
    EXPECT_TRUE(h.state().undo_stack[0].clips.empty());
    ASSERT_EQ(h.state().session.clips.size(), 2u);
    const engine::Clip& first = h.state().session.clips[0];
    // The identity is built from the timeline id, the candidate's start and end frames and the
    // start phrase.
    EXPECT_EQ(first.id, engine::make_stable_id("tl-1", 0, 100, "start here"));
    EXPECT_EQ(first.title, "Occurrence 1");
    EXPECT_EQ(first.status, "Choose this occurrence after preview");
    EXPECT_FALSE(first.approved);
    EXPECT_EQ(h.state().session.clips[1].title, "Occurrence 2");
    EXPECT_EQ(h.state().session.clips[1].start, 100);
    EXPECT_EQ(h.state().session.clips[1].end, 300);

    // The same search again: counted and recorded, but nothing new, even for a clip edited
    // since it was found.
    h.state().session.clips[0].title = "renamed";
    // The stored id is left as it was, so the candidate at 0..100 is still recognised by its id
    // even though its title and start have changed.
    h.state().session.clips[0].start = 10;
    h.state().dirty = false;
    h.click("Work/⌕ Find all occurrences");
    EXPECT_EQ(h.state().status, found_two);
    EXPECT_EQ(h.state().session.clips.size(), 2u);
    // A second copy is pushed although nothing was added, so undo after an empty search restores
    // the same list.
    EXPECT_EQ(h.state().undo_stack.size(), 2u);
    EXPECT_TRUE(h.state().dirty);

    // The phrase goes into the identity as typed: a leading space makes new identities.
    h.type("Work/##start_phrase", " start here");
    // Both candidates get new ids and are appended after the two clips already held, at indices 2
    // and 3.
    h.click("Work/⌕ Find all occurrences");
    EXPECT_EQ(h.state().status, found_two);
    EXPECT_EQ(h.state().session.clips.size(), 4u);
    EXPECT_EQ(h.state().session.clips[2].id, engine::make_stable_id("tl-1", 0, 100, " start here"));

    // Nothing found still keeps a copy and marks the session.
    h.state().max_seconds = 1.0;  // 25 frames: every candidate is too long
    // Cleared first so that the next check shows this search marked the session again.
    h.state().dirty = false;
    h.click("Work/⌕ Find all occurrences");
    EXPECT_EQ(h.state().status, "Found 0 candidates. Preview and approve the intended takes.");
    EXPECT_EQ(h.state().session.clips.size(), 4u);
    // There are four copies, one for each of the four searches, whatever each one found.
    EXPECT_EQ(h.state().undo_stack.size(), 4u);
    EXPECT_TRUE(h.state().dirty);
}

TEST(ClipsArea, EqualIdentitiesWithinOneSearchAreAddedOnce) {
    Harness h;
    show_clips(h, {});
    // Out of order, so that both start matches of the first unit close on the second.
    h.state().session.snapshot.segments = {unit(100, 200, "alpha alpha"), unit(50, 300, "omega")};
    h.state().start_phrase = "alpha";
    h.state().end_phrase = "omega";
    // Called directly, without a frame, since it reads the phrases from the state.
    find_all_occurrences(h.state());
    EXPECT_EQ(h.state().status, found_two);
    ASSERT_EQ(h.state().session.clips.size(), 1u);
    EXPECT_EQ(h.state().session.clips[0].title, "Occurrence 1");
}

TEST(ClipsArea, CardsShowTimesStatusAndTheOverlapCount) {
    // Frames become seconds as frame / fps: 50 / 25 gives 2.00s and 125 / 25 gives 5.00s, with a
    // length of 75 / 25 = 3.0s. With an fps of 0 or NaN each frame counts as one second. Reversed
    // ends give a negative length. The extreme case prints 2^64 as the length, so the length is
    // worked out without overflowing an int64.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t start, end;
        double fps;
        const char* text;
    };
    const Case cases[] = {
        {50, 125, 25.0, "2.00s – 5.00s  •  3.0s"},
        {50, 125, 0.0, "50.00s – 125.00s  •  75.0s"},
        {50, 125, nan, "50.00s – 125.00s  •  75.0s"},
        {125, 50, 25.0, "5.00s – 2.00s  •  -3.0s"},
        {least, most, 1.0,
         "-9223372036854775808.00s – 9223372036854775808.00s  •  18446744073709551616.0s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip_times_label(clip("x", c.start, c.end), c.fps), c.text) << c.text;

    Harness h;
    // A 0..10 overlaps B 5..15, and B overlaps C 10..20. A and C only touch at frame 10 and are
    // not counted, so there are 2 pairs. D 0..20 overlaps all three, which gives 5.
    show_clips(h, {clip("A", 0, 10), clip("B", 5, 15), clip("C", 10, 20)}, 25.0);
    h.frame();
    EXPECT_TRUE(h.shows("2 overlapping pairs • review duplicates before approving"));
    EXPECT_TRUE(h.shows("0.20s – 0.60s  •  0.4s"));
    EXPECT_TRUE(h.shows("status of B"));
    // One Preview button is drawn per card.
    EXPECT_EQ(h.count("Work/▶ Preview start"), 3u);
    h.state().session.clips.push_back(clip("D", 0, 20));
    h.frame();
    EXPECT_TRUE(h.shows("5 overlapping pairs • review duplicates before approving"));
}

TEST(ClipsArea, ApproveAndSelect) {
    Harness h;
    show_clips(h, five_clips());
    // The index picks the second match of the path, which is the checkbox on B's card.
    h.click("Work/##approved", 1);
    EXPECT_TRUE(h.state().session.clips[1].approved);
    EXPECT_TRUE(h.find("Work/##approved", 1)->on);
    EXPECT_TRUE(h.state().dirty);
    // Approving marks the session dirty but pushes no undo copy.
    EXPECT_TRUE(h.state().undo_stack.empty());

    h.state().dirty = false;
    // Clicking a card's title selects it, and the editor appears in the same frame.
    h.click("Work/C");
    EXPECT_EQ(h.state().selected_clip, 2u);
    EXPECT_EQ(h.find("Work/##clip_title")->value, "C");  // the editor, in the same frame
    h.frame();
    EXPECT_TRUE(h.find("Work/C")->on);
    EXPECT_TRUE(h.shows("1 approved / 5 clips"));
    // Clicking the selected card again keeps the selection and leaves the session clean, because
    // selection is not session data.
    h.click("Work/C");
    EXPECT_EQ(h.state().selected_clip, 2u);
    EXPECT_FALSE(h.state().dirty);
}

TEST(ClipsArea, ListShrinksToItsCardsAndLeavesTheEditorInSight) {
    Harness h;
    std::vector<engine::Clip> clips = five_clips();
    // A title and a status with line breaks, plus an empty status, to check that none of them
    // changes the card height.
    clips[1].title = "two\nlines";
    clips[2].status = "";
    clips[3].status = "a status\nover\nthree lines";
    show_clips(h, clips);
    h.frames(2);
    const ImGuiWindow* list = testing::window_named("##clip_list");
    ASSERT_NE(list, nullptr);
    // With few cards the list is exactly as tall as its content, so no empty space is left between
    // it and the editor.
    EXPECT_FLOAT_EQ(list->ContentSize.y, clip_list_content_height(5));
    EXPECT_FLOAT_EQ(list->Size.y, list->ContentSize.y);
    // Line breaks make no card taller: their first lines show, then "…".
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_FLOAT_EQ(h.find("Work/×", i)->min.y - h.find("Work/×", i - 1)->min.y,
                        clip_card_height() + ImGui::GetStyle().ItemSpacing.y);
    // value is the text drawn; the label keeps the whole title.
    EXPECT_EQ(h.find("Work/two\nlines")->value, "two…");
    EXPECT_EQ(h.find("Work/a status\nover\nthree lines")->value, "a status…");

    // Many clips: the list scrolls within the room the editor leaves, and the editor fills the
    // rest of the area exactly.
    h.state().session.clips.assign(200, clip("same", 0, 10));
    // A selection keeps the editor drawn below the long list.
    h.state().selected_clip = 150;
    h.frames(2);
    list = testing::window_named("##clip_list");
    const ImGuiWindow* work = ImGui::FindWindowByName("Work");
    EXPECT_FLOAT_EQ(list->ContentSize.y, clip_list_content_height(200));
    // Only the list scrolls; the Work window itself has nothing to scroll.
    EXPECT_GT(list->ScrollMax.y, 0.0f);
    EXPECT_EQ(work->ScrollMax.y, 0.0f);
    // The last editor field ends at the Work window's bottom less its padding, to within one
    // point.
    EXPECT_NEAR(h.find("Work/##clip_end")->max.y,
                work->InnerRect.Max.y - ImGui::GetStyle().WindowPadding.y, 1.0f);
}

// The text a tooltip showed in the last frame, or null.
const ui::Item* tooltip_with(const Harness& h, std::string_view text) {
    // Tooltip windows have names that start with "##Tooltip", so any item drawn in one counts.
    for (const ui::Item& item : h.items())
        if (item.window.starts_with("##Tooltip") && item.label == text) return &item;
    return nullptr;
}

// The widget `label` on the row whose title is `title`.
const ui::Item* on_row(const Harness& h, std::string_view label, std::string_view title) {
    // The row is located by the card's title widget, whose label is the whole title.
    const ui::Item* row = h.find("Work/" + std::string(title));
    if (row == nullptr) return nullptr;
    // Walks every match of the label by index until find returns null. A widget whose vertical
    // span meets the row's span is on that row.
    for (std::size_t i = 0; const ui::Item* item = h.find("Work/" + std::string(label), i); ++i)
        if (item->min.y <= row->max.y && item->max.y >= row->min.y) return item;
    return nullptr;
}

TEST(ClipsArea, LongTitlesLeaveTheRowButtonsInViewDownToTheSmallestWindow) {
    const std::string title_95 =
        "Interview with the harbour master about the winter storms, take three, the long "
        "version (alt 2)";
    // The title stays 95 bytes long, so the test keeps its size.
    ASSERT_EQ(title_95.size(), 95u);
    std::string title_300;
    while (title_300.size() < 300) title_300 += "Boats ##2 and the lamp ";
    title_300.resize(300);
    const std::string two_lines = "First ##line\nsecond line";

    for (const ImVec2 window : {ImVec2(900.0f, 600.0f), ImVec2(1280.0f, 820.0f)}) {
        SCOPED_TRACE(window.x);
        Harness h;
        ImGui::GetIO().DisplaySize = window;
        show_clips(h, {clip(title_95, 0, 100), clip(title_300, 200, 300), clip("Short", 400, 500),
                       clip(two_lines, 600, 700)});
        h.frames(2);
        const ImGuiWindow* list = testing::window_named("##clip_list");
        ASSERT_NE(list, nullptr);
        // The visible part of the list; each row button must lie wholly inside it at both window
        // sizes.
        const ImRect view = list->InnerClipRect;
        for (std::size_t row = 0; row < 4; ++row) {
            for (const char* label : {"##approved", "▶ Preview start", "↑", "↓", "×"}) {
                const ui::Item* item = h.find("Work/" + std::string(label), row);
                ASSERT_NE(item, nullptr) << label << " #" << row;
                EXPECT_TRUE(view.Contains(ImRect(item->min, item->max)))
                    << label << " #" << row << " ends at " << item->max.x << " of " << view.Max.x;
            }
        }
        // Shortened with "…" as far as needed, drawn byte for byte up to there.
        for (const std::string& title : {title_95, title_300}) {
            const ui::Item* shown = h.find("Work/" + title);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->value.ends_with("…")) << shown->value;
            // "…" takes three bytes in UTF-8, so dropping the last three bytes leaves the part of
            // the title that was kept.
            const std::string kept = shown->value.substr(0, shown->value.size() - 3);
            EXPECT_TRUE(title.starts_with(kept)) << shown->value;
            // At both window sizes more than ten bytes of the title remain visible.
            EXPECT_GT(kept.size(), 10u);
            // The shortened title ends before the row's Preview button begins.
            EXPECT_LE(shown->max.x, on_row(h, "▶ Preview start", title)->min.x);
        }
        EXPECT_EQ(h.find("Work/Short")->value, "Short");
        // Only the first line is drawn, with "##" shown as text.
        EXPECT_EQ(h.find("Work/" + two_lines)->value, "First ##line…");
        // One card height for all.
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_FLOAT_EQ(h.find("Work/×", i)->min.y - h.find("Work/×", i - 1)->min.y,
                            clip_card_height() + ImGui::GetStyle().ItemSpacing.y);

        // The whole title on hover; none for a title shown whole.
        ImGui::GetIO().MousePos = testing::centre(*h.find("Work/" + title_300));
        h.frame();
        EXPECT_NE(tooltip_with(h, title_300), nullptr);
        ImGui::GetIO().MousePos = testing::centre(*h.find("Work/Short"));
        h.frame();
        EXPECT_EQ(tooltip_with(h, "Short"), nullptr);

        // The buttons of the long rows act.
        h.click("Work/" + title_300);
        EXPECT_EQ(h.state().selected_clip, 1u);
        h.frames(2);  // the editor below takes its room; the rows keep theirs
        // ↓ on row 0 swaps the two long titles, and ↑ on row 1 swaps them back.
        h.click("Work/↓", 0);
        EXPECT_EQ(h.state().session.clips[1].title, title_95);
        h.click("Work/↑", 1);
        EXPECT_EQ(h.state().session.clips[0].title, title_95);
        // × on row 1 removes the 300-byte title, so "Short" moves up to index 1.
        h.click("Work/×", 1);
        ASSERT_EQ(h.state().session.clips.size(), 3u);
        EXPECT_EQ(h.state().session.clips[1].title, "Short");
        h.click("Work/▶ Preview start", 0);
        // Preview starts a seek, and the wait lets it finish before the harness is torn down.
        EXPECT_EQ(h.state().pending_op, "seek");
        ASSERT_TRUE(h.wait_idle());
    }
}

TEST(ClipsArea, ALongListBuildsOnlyTheCardsInView) {
    Harness h;
    std::vector<engine::Clip> clips;
    // Each clip lasts 15 frames and the next one starts 10 frames later, so each clip overlaps the
    // next by 5 frames: 2000 clips give 1999 pairs.
    for (int i = 0; i < 2000; ++i)
        clips.push_back(clip(fmt::format("Take {}", i), i * 10, i * 10 + 15));
    show_clips(h, clips);
    h.frames(2);
    const ImGuiWindow* list = testing::window_named("##clip_list");
    ASSERT_NE(list, nullptr);
    const float distance = clip_card_height() + ImGui::GetStyle().ItemSpacing.y;
    EXPECT_FLOAT_EQ(list->ContentSize.y, clip_list_content_height(2000));
    // The number of card steps that fit in the list's height, rounded up, plus one for a card cut
    // at the edge.
    const auto in_view = static_cast<std::size_t>(std::ceil(list->Size.y / distance)) + 1;
    EXPECT_GT(h.count("Work/▶ Preview start"), 3u);
    EXPECT_LE(h.count("Work/▶ Preview start"), in_view);
    // The widget count is bounded by a fixed part plus a per-card part, so it does not grow with
    // the 2000 clips.
    EXPECT_LE(h.items().size(), 30u + 10u * in_view);
    EXPECT_NE(h.find("Work/Take 0"), nullptr);
    EXPECT_TRUE(h.shows("1999 overlapping pairs • review duplicates before approving"));

    // Scrolled to the end: the last cards, at their places, and nothing else.
    h.scroll_at(ImVec2(list->Pos.x + 20.0f, list->Pos.y + 20.0f), -100000.0f);
    h.frame();
    list = testing::window_named("##clip_list");
    EXPECT_FLOAT_EQ(list->Scroll.y, list->ScrollMax.y);
    EXPECT_EQ(h.find("Work/Take 0"), nullptr);
    ASSERT_NE(h.find("Work/Take 1999"), nullptr);
    EXPECT_LE(h.count("Work/▶ Preview start"), in_view);
    // The last card ends within one card step of the list's bottom.
    EXPECT_NEAR(h.find("Work/Take 1999")->max.y, list->InnerRect.Max.y, distance);

    // Selecting, approving, moving and deleting there act on the right clips.
    h.click("Work/Take 1997");
    // Selecting a card makes the editor appear, which shortens the list, so the list has to be
    // scrolled to the end again.
    EXPECT_EQ(h.state().selected_clip, 1997u);
    // The editor below takes its room: to the end again.
    h.frame();
    list = testing::window_named("##clip_list");
    h.scroll_at(ImVec2(list->Pos.x + 20.0f, list->Pos.y + 20.0f), -100000.0f);
    h.frame();
    ASSERT_NE(on_row(h, "##approved", "Take 1998"), nullptr);
    // Clicks go by position, because match indices count only the cards built in this frame.
    h.click_at(testing::centre(*on_row(h, "##approved", "Take 1998")));
    EXPECT_TRUE(h.state().session.clips[1998].approved);
    ASSERT_NE(on_row(h, "↓", "Take 1997"), nullptr);
    // ↓ moves Take 1997 to index 1998, and the selection follows it.
    h.click_at(testing::centre(*on_row(h, "↓", "Take 1997")));
    EXPECT_EQ(h.state().session.clips[1998].title, "Take 1997");
    EXPECT_EQ(h.state().selected_clip, 1998u);
    ASSERT_NE(on_row(h, "×", "Take 1999"), nullptr);
    // Take 1999 is still at index 1999 after the move, so it is the one deleted.
    h.click_at(testing::centre(*on_row(h, "×", "Take 1999")));
    ASSERT_EQ(h.state().session.clips.size(), 1999u);
    EXPECT_EQ(h.state().session.clips.back().title, "Take 1997");
    h.frame();
    EXPECT_TRUE(h.shows("1 approved / 1999 clips"));
    // The move and the delete each push a copy; the approval pushes none.
    EXPECT_EQ(h.state().undo_stack.size(), 2u);
}

// The counts are kept between frames; every change of the list must still show at once.
TEST(ClipsArea, OverlapAndApprovedCountsFollowEveryChange) {
    // Holds the host's timeline file, which is rewritten later in the test to change the
    // fingerprint.
    testing_support::TempFolder host;
    engine::Snapshot timeline = testing::small_timeline();
    HarnessOptions options;
    options.host_timeline = testing::write_timeline(host.path(), timeline);
    Harness h(options);
    testing::connect(h);
    show_clips(h, {clip("A", 0, 100), clip("B", 50, 150), clip("C", 300, 400)}, 25.0, 1000);
    // Matches the host's timeline, so the later reconnect compares fingerprints with this session.
    h.state().session.snapshot.fingerprint = timeline.fingerprint;
    h.state().session.snapshot.timeline_id = timeline.timeline_id;
    // Recomputes both counts from the clips after a frame and checks the drawn text against them.
    const auto expect_counts = [&h](const char* after) {
        h.frame();
        const std::vector<engine::Clip>& clips = h.state().session.clips;
        const auto approved = std::count_if(clips.begin(), clips.end(),
                                            [](const engine::Clip& c) { return c.approved; });
        EXPECT_TRUE(h.shows(fmt::format("{} approved / {} clips", approved, clips.size())))
            << after;
        EXPECT_TRUE(h.shows(fmt::format("{} overlapping pairs • review duplicates before approving",
                                        engine::count_overlapping_pairs(clips))))
            << after;
    };
    expect_counts("start");
    h.click("Work/##approved", 2);
    expect_counts("approve");
    h.click("Work/C");
    // C becomes 60..400 and now overlaps both A and B.
    testing::type_into_drag(h, "Work/##clip_start", "60");
    ASSERT_EQ(h.state().session.clips[2].start, 60);
    expect_counts("start frame typed");
    testing::drag_sideways(h, "Work/##clip_end", -60.0f);
    ASSERT_LT(h.state().session.clips[2].end, 400);
    expect_counts("end frame dragged");
    h.click("Work/↑", 2);
    expect_counts("move");
    h.click("Work/×", 0);
    expect_counts("delete");
    h.press_ctrl('Z');
    expect_counts("undo");
    // Units 100..200 and 600..700 of the small timeline hold both phrases, so the three clips left
    // after the undo become five.
    h.type("Work/##start_phrase", "So here");
    h.type("Work/##end_phrase", "thank you");
    h.click("Work/⌕ Find all occurrences");
    ASSERT_EQ(h.state().session.clips.size(), 5u);
    expect_counts("occurrences found");
    h.click("Work/##approved", 0);
    h.click("Work/##approved", 1);
    expect_counts("two approved");

    // A refresh with another fingerprint asks for review again: nothing stays approved.
    timeline.fingerprint = "fp-2";
    (void)testing::write_timeline(host.path(), timeline);
    // The connect helper clicks Connect again, and the host now sends the second fingerprint.
    testing::connect(h);
    expect_counts("fingerprint changed");

    engine::Session session;
    session.snapshot = timeline;
    // The pairs are X–Y, X–Z, Y–Z and X–W, so four pairs; V is alone.
    session.clips = {clip("X", 0, 10), clip("Y", 5, 15), clip("Z", 8, 9), clip("W", 0, 1),
                     clip("V", 100, 200)};
    const std::filesystem::path saved = h.folder() / "other.json";
    ASSERT_TRUE(platform::write_file(saved, engine::session_to_json(session)));
    // The queued answer is the path the file dialog returns when the button asks for a file.
    h.dialogs().answers.push_back(saved);
    h.click("Side/Load session…");
    expect_counts("session loaded");
}

TEST(ClipsArea, MoveAndDeleteApplyAfterTheList) {
    Harness h;
    show_clips(h, five_clips());
    // A selection on A, to show that a move changes the selection to the moved clip.
    h.state().selected_clip = 0;
    // ↓ on C, at index 2, swaps it with D.
    h.click("Work/↓", 2);
    EXPECT_EQ(titles(h.state()), "ABDCE");
    EXPECT_EQ(h.state().selected_clip, 3u);
    EXPECT_EQ(h.find("Work/##clip_title")->value, "C");
    EXPECT_EQ(h.state().undo_stack.size(), 1u);
    EXPECT_TRUE(h.state().dirty);

    // ↑ on the first and ↓ on the last clip: no change, no copy.
    h.state().dirty = false;
    // Both buttons would move a clip past the end of the list, so each is a no-op.
    h.click("Work/↑", 0);
    h.click("Work/↓", 4);
    EXPECT_EQ(titles(h.state()), "ABDCE");
    EXPECT_EQ(h.state().undo_stack.size(), 1u);
    EXPECT_FALSE(h.state().dirty);
    EXPECT_EQ(h.state().selected_clip, 3u);

    // The moved clip, B, becomes the selection at index 0.
    h.click("Work/↑", 1);
    EXPECT_EQ(titles(h.state()), "BADCE");
    EXPECT_EQ(h.state().selected_clip, 0u);

    // A delete leaves nothing selected and hides the editor in the same frame.
    h.click("Work/×", 2);
    EXPECT_EQ(titles(h.state()), "BACE");
    EXPECT_FALSE(h.state().selected_clip.has_value());
    EXPECT_EQ(h.find("Work/##clip_title"), nullptr);
    EXPECT_EQ(h.state().undo_stack.size(), 3u);
    // The top copy holds the list as it was just before the delete.
    EXPECT_EQ(
        h.state().undo_stack.back().clips,
        (std::vector<engine::Clip>{clip("B", 200, 300), clip("A", 0, 100), clip("D", 600, 700),
                                   clip("C", 400, 500), clip("E", 800, 900)}));
}

TEST(ClipsArea, RequestsApplyMoveThenDeleteThenPreview) {
    Harness h;
    show_clips(h, {clip("A", 0, 10), clip("B", 10, 20), clip("C", 20, 30)});
    ClipRowRequests requests;
    // Moving 0 to 1 gives BAC, and the delete then removes index 0, which is now B.
    requests.move_from_to = {0, 1};
    requests.delete_index = 0;
    requests.preview_frame = 20;
    // Applied directly, without a frame, in the order move, delete, preview.
    apply_clip_row_requests(h.state(), requests);
    EXPECT_EQ(titles(h.state()), "AC");  // B moved to the front, then deleted
    EXPECT_FALSE(h.state().selected_clip.has_value());
    // The move and the delete each push a copy; the seek pushes none.
    EXPECT_EQ(h.state().undo_stack.size(), 2u);
    EXPECT_EQ(h.state().pending_op, "seek");

    // Indices past the end do nothing.
    ClipRowRequests stale;
    // Both indices are past the end of the two clips left, so nothing changes and no copy is
    // pushed.
    stale.move_from_to = {5, 6};
    stale.delete_index = 2;
    apply_clip_row_requests(h.state(), stale);
    EXPECT_EQ(titles(h.state()), "AC");
    EXPECT_EQ(h.state().undo_stack.size(), 2u);
}

TEST(ClipsArea, TakeStatusMenuShowsAnyStoredText) {
    Harness h;
    std::vector<engine::Clip> clips = five_clips();
    clips[1].take_status = "Maybe later";
    show_clips(h, clips);
    h.state().selected_clip = 1;
    h.frame();
    // Text outside the menu items is still shown as the current value.
    EXPECT_EQ(h.find("Work/Take status")->value, "Maybe later");

    h.click("Work/Take status");
    h.frame();  // the menu settles where it opened
    // No item is checked, since the stored text matches none of them.
    for (std::string_view item : take_status_items) {
        const ui::Item* entry = h.find(item);
        ASSERT_NE(entry, nullptr) << item;
        EXPECT_FALSE(entry->on) << item;
    }
    h.click("Good Take");
    EXPECT_EQ(h.state().session.clips[1].take_status, "Good Take");
    EXPECT_TRUE(h.state().dirty);
    // Changing the take status marks the session dirty but pushes no undo copy.
    EXPECT_TRUE(h.state().undo_stack.empty());
    h.frame();
    EXPECT_EQ(h.find("Work/Take status")->value, "Good Take");

    // The current item again changes nothing.
    h.state().dirty = false;
    h.click("Work/Take status");
    h.frame();
    EXPECT_TRUE(h.find("Good Take")->on);
    h.click("Good Take");
    EXPECT_EQ(h.state().session.clips[1].take_status, "Good Take");
    EXPECT_FALSE(h.state().dirty);
}

TEST(ClipsArea, EditorTextFieldsMarkDirtyWithoutUndoCopies) {
    Harness h;
    show_clips(h, five_clips());
    h.state().selected_clip = 0;
    // The session is cleared before each field, so each field must mark it on its own.
    for (const char* field :
         {"Work/##clip_title", "Work/##clip_hook", "Work/##clip_translation", "Work/##clip_reel"}) {
        h.state().dirty = false;
        h.type(field, "typed");
        EXPECT_TRUE(h.state().dirty) << field;
    }
    const engine::Clip& edited = h.state().session.clips[0];
    EXPECT_EQ(edited.title, "typed");
    EXPECT_EQ(edited.hook, "typed");
    EXPECT_EQ(edited.translation, "typed");
    EXPECT_EQ(edited.reel, "typed");
    // Edits leave the id and status as they were, so a later search still recognises this clip.
    EXPECT_EQ(edited.id, "id-A");
    EXPECT_EQ(edited.status, "status of A");
    EXPECT_TRUE(h.state().undo_stack.empty());
}

TEST(ClipsArea, FrameFieldsKeepStoredValuesAndBoundEdits) {
    Harness h;
    show_clips(h, five_clips(), 25.0, 1000);
    // Both values lie outside the 0…1000 range set above, and the end is below the start.
    h.state().session.clips[0].start = 5000;
    h.state().session.clips[0].end = -20;
    h.state().selected_clip = 0;
    h.frames(3);
    // Drawn, even clicked, the values beyond 0…1000 stay as stored.
    h.click("Work/##clip_start");
    h.click("Work/##clip_end");
    EXPECT_EQ(h.state().session.clips[0].start, 5000);
    EXPECT_EQ(h.state().session.clips[0].end, -20);
    EXPECT_FALSE(h.state().dirty);

    // Dragged inwards: into the range at once, and on from there; marked.
    testing::drag_sideways(h, "Work/##clip_start", -40.0f);
    // Dragging starts from the bound of 1000, not from 5000, so ten small steps leave the value
    // between 990 and 1000.
    const std::int64_t dragged = h.state().session.clips[0].start;
    EXPECT_LE(dragged, 1000);
    EXPECT_GE(dragged, 990);
    EXPECT_TRUE(h.state().dirty);

    // Typed: kept within the range; the end may go below the start.
    h.state().dirty = false;
    // 1200 is cut down to the bound of 1000.
    testing::type_into_drag(h, "Work/##clip_end", "1200");
    EXPECT_EQ(h.state().session.clips[0].end, 1000);
    EXPECT_TRUE(h.state().dirty);
    // An end of 300 is kept although the start is near 990; the fields do not hold the two frames
    // in order.
    testing::type_into_drag(h, "Work/##clip_end", "300");
    EXPECT_EQ(h.state().session.clips[0].end, 300);
    EXPECT_EQ(h.state().session.clips[0].start, dragged);

    // No timeline read yet: the range is 0…0, which the toolkit alone would leave open.
    h.state().session.snapshot.end = 0;
    h.state().session.clips[1].start = 500;
    h.state().session.clips[1].end = 900;
    h.state().selected_clip = 1;
    h.frames(2);
    h.state().dirty = false;
    testing::drag_sideways(h, "Work/##clip_end", 40.0f);
    EXPECT_EQ(h.state().session.clips[1].end, 0);
    testing::type_into_drag(h, "Work/##clip_start", "42");
    EXPECT_EQ(h.state().session.clips[1].start, 0);
    EXPECT_TRUE(h.state().dirty);
}

TEST(ClipsArea, MaximumSecondsIsBroughtIntoRangeWhenDrawn) {
    Harness h;
    show_clips(h, {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double stored, shown;
    };
    // Drawing brings the value into 1…3600: 0.25 and NaN become 1, 1e6 becomes 3600, and 42.5
    // stays.
    for (const Case& c : {Case{0.25, 1.0}, Case{1e6, 3600.0}, Case{nan, 1.0}, Case{42.5, 42.5}}) {
        h.state().max_seconds = c.stored;
        h.frame();
        EXPECT_EQ(h.state().max_seconds, c.shown) << c.stored;
    }
    // Correcting this value is not a session change, so nothing becomes dirty.
    EXPECT_FALSE(h.state().dirty);
    testing::type_into_drag(h, "Work/##max_seconds", "0");
    EXPECT_EQ(h.state().max_seconds, 1.0);
    EXPECT_FALSE(h.state().dirty);
}

TEST(ClipsArea, PreviewSendsTheClipStartAndIsDroppedWhileBusy) {
    testing_support::TempFolder host_folder;
    engine::Snapshot timeline;
    timeline.timeline_id = "tl/preview";
    timeline.fps = 25.0;
    timeline.end = 5000;
    HarnessOptions options;
    // The host waits before replying, so the first request is still running when the second click
    // comes.
    options.host_mode = "sleep:300,reply";
    options.host_timeline = testing::write_timeline(host_folder.path(), timeline);
    Harness h(options);
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.wait_idle());
    show_clips(h, {clip("A", 250, 400), clip("B", 500, 900)});
    h.state().session.snapshot.timeline_id = "tl/preview";
    h.frame();
    // The file the app writes each request into for the host to read.
    const std::string request = (h.folder() / "runtime" / "request.json").string();

    h.click("Work/▶ Preview start", 0);
    ASSERT_TRUE(h.state().busy);
    EXPECT_EQ(h.state().status, "Working in Resolve…");
    // The button stays enabled while busy; it is the click that is dropped.
    EXPECT_TRUE(h.find("Work/▶ Preview start", 1)->enabled);
    h.click("Work/▶ Preview start", 1);  // dropped: one request at a time
    ASSERT_TRUE(h.wait_idle());
    // The file still holds the first request, which shows the second click sent nothing.
    EXPECT_EQ(platform::read_file(request).value_or(""),
              R"({"frame":250,"op":"seek","timeline_id":"tl/preview"})");
    EXPECT_EQ(h.state().status,
              "Stand-in host: would move the playhead of timeline \"tl/preview\" to frame 250");

    h.click("Work/▶ Preview start", 1);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(platform::read_file(request).value_or(""),
              R"({"frame":500,"op":"seek","timeline_id":"tl/preview"})");
    EXPECT_EQ(h.state().status,
              "Stand-in host: would move the playhead of timeline \"tl/preview\" to frame 500");
    // Previews never push undo copies.
    EXPECT_TRUE(h.state().undo_stack.empty());
}

TEST(ClipsArea, CtrlZRestoresTheListBeforeTheLastCopyAndDropsLaterEdits) {
    Harness h;
    show_clips(h, {clip("A", 0, 10), clip("B", 10, 20), clip("C", 20, 30)});
    // The move pushes a copy of ABC and selects A at index 1.
    h.click("Work/↓", 0);
    EXPECT_EQ(titles(h.state()), "BAC");
    // The title edit pushes no copy, so the next undo drops it together with the move.
    h.type("Work/##clip_title", "Z");  // the moved clip, now selected
    EXPECT_EQ(titles(h.state()), "BZC");
    h.press_ctrl('Z');
    h.frame();
    EXPECT_EQ(titles(h.state()), "ABC");
    // Undo clears the selection, and the editor is gone after one frame.
    EXPECT_FALSE(h.state().selected_clip.has_value());
    EXPECT_EQ(h.find("Work/##clip_title"), nullptr);
}

// The newcomer's round trip on the sample timeline, through the stand-in host.
TEST(ClipsArea, SampleTimelineRoundTrip) {
    Harness h;
    // With no timeline file given, the host serves its sample timeline of 320 units.
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.state().status, "Connected • 320 transcript units");
    h.click("Side/▣  Clips & retakes");
    h.type("Work/##start_phrase", "Honestly");
    h.type("Work/##end_phrase", "know");
    h.click("Work/⌕ Find all occurrences");
    EXPECT_EQ(h.state().status, "Found 17 candidates. Preview and approve the intended takes.");
    // Approves Occurrence 1 and Occurrence 3.
    h.click("Work/##approved", 0);
    h.click("Work/##approved", 2);
    h.frame();
    EXPECT_TRUE(h.shows("2 approved / 17 clips"));
    // After the move, Occurrence 1 is at index 1 and still approved.
    h.click("Work/↓", 0);
    EXPECT_EQ(h.state().session.clips[1].title, "Occurrence 1");
    // Deletes the approved Occurrence 1, so one approval is left among 16 clips.
    h.click("Work/×", 1);
    h.frame();
    EXPECT_TRUE(h.shows("1 approved / 16 clips"));
    // Undo restores the list from before the delete, approval included.
    h.press_ctrl('Z');
    h.frame();
    EXPECT_TRUE(h.shows("2 approved / 17 clips"));
    EXPECT_EQ(h.state().session.clips[1].title, "Occurrence 1");
}

}  // namespace
}  // namespace moxtel::app
