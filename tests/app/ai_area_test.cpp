#include "app/ai_area.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "area_fixture.hpp"
#include "engine/records/record_write.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;

const std::string validated_two = "Validated 2 selections. Review them in Clips & retakes.";

void open_ai_area(Harness& h) {
    h.click("Side/◇  AI selections");
    ASSERT_EQ(h.state().tab, Tab::AiSelections);
}

std::string clipboard() {
    const char* text = ImGui::GetClipboardText();
    return text != nullptr ? text : "";
}

// The prompt's segment lines: everything after the instruction paragraph.
std::string prompt_lines(const std::string& prompt) {
    const auto paragraph_end = prompt.find("\n\n");
    return paragraph_end == std::string::npos ? "<no paragraph>" : prompt.substr(paragraph_end + 2);
}

std::string line_of(const engine::Segment& s) {
    return fmt::format("{} [{}–{}] {}: {}\n", s.id, s.start, s.end, s.speaker, s.text);
}

std::string selection(std::string_view title, std::string_view start_id, std::string_view end_id,
                      std::string_view extra = "") {
    return fmt::format(R"({{"title":"{}","start_id":"{}","end_id":"{}"{}}})", title, start_id,
                       end_id, extra);
}

// Two selections of the connected small timeline, by identity, with members of the
// assistant's own.
std::string reply_for(Harness& h) {
    const auto& s = h.state().session.snapshot.segments;
    return "[" + selection("Hello", s[1].id, s[2].id, R"(,"hook":"h","reason":"x")") + ",\n " +
           selection("Edge", s[3].id, s[3].id, R"(,"take_status":"Maybe")") + "]";
}

TEST(AiArea, WorkflowMenuStoresTheChoiceAndMarksDirtyOnlyOnAChange) {
    Harness h;
    open_ai_area(h);
    EXPECT_TRUE(h.shows("AI selections"));
    EXPECT_EQ(h.find("Work/Workflow")->value, "Clips");
    ASSERT_FALSE(h.state().dirty);

    testing::open_menu(h, "Work/Workflow");
    EXPECT_TRUE(h.find("Clips")->on);
    EXPECT_FALSE(h.find("Trailer")->on);
    EXPECT_FALSE(h.find("Bilingual take review")->on);
    h.click("Clips");
    h.frame();  // the menu closes
    EXPECT_FALSE(h.state().dirty);
    EXPECT_EQ(h.state().session.recipe.prompt_mode, Workflow::Clips);

    testing::open_menu(h, "Work/Workflow");
    h.click("Trailer");
    EXPECT_EQ(h.state().session.recipe.prompt_mode, Workflow::Trailer);
    EXPECT_TRUE(h.state().dirty);
    h.frame();
    EXPECT_EQ(h.find("Work/Workflow")->value, "Trailer");
}

TEST(AiArea, AWorkflowAboveTwoShowsTheLastNameAndGetsNoPreamble) {
    engine::Session session;
    session.recipe.prompt_mode = 7;
    HarnessOptions options;
    options.session_json = engine::session_to_json(session);
    Harness h(options);
    open_ai_area(h);
    EXPECT_EQ(h.find("Work/Workflow")->value, "Bilingual take review");
    testing::open_menu(h, "Work/Workflow");
    for (const char* item : {"Clips", "Trailer", "Bilingual take review"}) {
        ASSERT_NE(h.find(item), nullptr) << item;
        EXPECT_FALSE(h.find(item)->on) << item;
    }
    h.click("Work/AI selections");  // closes the menu
    h.click("Work/Copy ID-based prompt");
    EXPECT_EQ(clipboard(),
              "Find 10 compelling, self-contained clips. Repeated dialogue has separate IDs: "
              "choose an explicit occurrence. Do not invent IDs or timestamps. Return ONLY a JSON "
              "array: "
              R"([{"title":"Title","hook":"Hook","start_id":"S_...","end_id":"S_..."}])"
              ". Keep original meaning.\n\n");
    EXPECT_EQ(h.state().session.recipe.prompt_mode, 7u);
}

TEST(AiArea, CopiedPromptHasThePreambleAndTheFrameRange) {
    testing::TimelineHost host(testing::small_timeline());
    Harness h(host.options());
    testing::connect(h);
    open_ai_area(h);
    AppState& state = h.state();
    state.dirty = false;
    const auto& s = state.session.snapshot.segments;
    const std::string all =
        line_of(s[0]) + line_of(s[1]) + line_of(s[2]) + line_of(s[3]) + line_of(s[4]);

    // Timeline of 1000 frames; units at 50-100, 100-200, 300-500, 450-550, 600-700.
    const struct {
        std::int64_t from, to;
        std::string lines;
    } ranges[] = {
        {0, 0, all},    {100, 100, all}, {500, 100, all}, {100, 500, line_of(s[1]) + line_of(s[2])},
        {0, 1000, all}, {701, 1000, ""},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(fmt::format("{} / {}", r.from, r.to));
        state.prompt_from_frame = r.from;
        state.prompt_to_frame = r.to;
        h.click("Work/Copy ID-based prompt");
        EXPECT_EQ(prompt_lines(clipboard()), r.lines);
    }
    EXPECT_EQ(state.status,
              "Prompt copied. For very long transcripts, select smaller source sections first.");
    EXPECT_FALSE(state.dirty);
    EXPECT_TRUE(state.undo_stack.empty());
    EXPECT_EQ(state.session.snapshot.segments.size(), 5u);

    state.prompt_from_frame = 0;
    state.prompt_to_frame = 0;
    state.prompt_clip_count = 37;
    const struct {
        std::uint64_t mode;
        std::string start;
    } modes[] = {
        {Workflow::Clips, "Find 37 "},
        {Workflow::Trailer,
         "Create a trailer with snippets ordered for narrative impact.\nFind 37 "},
        {Workflow::BilingualTakeReview, std::string(bilingual_preamble) + "Find 37 "},
    };
    for (const auto& m : modes) {
        state.session.recipe.prompt_mode = m.mode;
        h.click("Work/Copy ID-based prompt");
        const std::string copied = clipboard();
        EXPECT_EQ(copied.substr(0, m.start.size()), m.start) << m.mode;
        EXPECT_EQ(prompt_lines(copied), all);
    }
}

TEST(AiArea, FieldsAreBroughtIntoRangeWhenDrawn) {
    testing::TimelineHost host(testing::small_timeline());
    Harness h(host.options());
    open_ai_area(h);
    AppState& state = h.state();
    // Before any snapshot the frame fields range over 0 and 1 only.
    state.prompt_clip_count = 0;
    state.prompt_from_frame = 5;
    state.prompt_to_frame = -3;
    h.frame();
    EXPECT_EQ(state.prompt_clip_count, 1u);
    EXPECT_EQ(state.prompt_from_frame, 1);
    EXPECT_EQ(state.prompt_to_frame, 0);
    state.prompt_clip_count = 500;
    h.frame();
    EXPECT_EQ(state.prompt_clip_count, 100u);
    EXPECT_FALSE(state.dirty);

    testing::connect(h);
    state.prompt_from_frame = 999;
    state.prompt_to_frame = 5000;
    h.frame();
    EXPECT_EQ(state.prompt_from_frame, 999);
    EXPECT_EQ(state.prompt_to_frame, 1000);
}

TEST(AiArea, CleaningTheReplyRemovesWhiteSpaceAndFencesAroundIt) {
    const struct {
        const char* pasted;
        const char* cleaned;
    } cases[] = {
        {"[1]", "[1]"},
        {"```json\n[1]\n```", "[1]"},
        {"```\n[1]\n```", "[1]"},
        {" \n\n```json\n[1]\n```\n\n ", "[1]"},
        {"\xC2\xA0\xE2\x80\x83[1]\xE3\x80\x80", "[1]"},  // Unicode white space
        {"```json```json```[1]``````", "[1]"},
        {"```JSON\n[1]\n```", "JSON\n[1]"},
        {"```Json[1]", "Json[1]"},
        {"[\"```\"]", "[\"```\"]"},
        {"```", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_selection_reply(c.pasted), c.cleaned) << c.pasted;
}

TEST(AiArea, TypedFencedReplyImportsOnceAndAgainAddsNothing) {
    testing::TimelineHost host(testing::small_timeline());
    Harness h(host.options());
    testing::connect(h);
    open_ai_area(h);
    AppState& state = h.state();
    engine::Clip kept;
    kept.id = "S_kept";
    state.session.clips = {kept};
    state.selected_clip = 0;
    state.dirty = false;

    const std::string pasted = "```json\n" + reply_for(h) + "\n```\n";
    h.type("Work/##ai_input", pasted);
    ASSERT_EQ(state.ai_input, pasted);
    h.click("Work/Import selection JSON");
    EXPECT_EQ(state.status, validated_two);
    ASSERT_EQ(state.session.clips.size(), 3u);
    const engine::Clip& hello = state.session.clips[1];
    EXPECT_EQ(hello.title, "Hello");
    EXPECT_EQ(hello.start, 100);
    EXPECT_EQ(hello.end, 500);
    EXPECT_FALSE(hello.approved);
    EXPECT_EQ(hello.status, "ID selection • review required");
    EXPECT_EQ(state.session.clips[2].take_status, "Maybe");
    ASSERT_EQ(state.undo_stack.size(), 1u);
    EXPECT_EQ(state.undo_stack[0].clips, std::vector<engine::Clip>{kept});
    EXPECT_TRUE(state.dirty);
    EXPECT_EQ(state.selected_clip, 0u);
    EXPECT_EQ(state.ai_input, pasted);

    // The same reply again: every identity is listed already, yet it counts as an import.
    const auto after_first = state.session.clips;
    state.dirty = false;
    h.click("Work/Import selection JSON");
    EXPECT_EQ(state.status, validated_two);
    EXPECT_EQ(state.session.clips, after_first);
    EXPECT_EQ(state.undo_stack.size(), 2u);
    EXPECT_TRUE(state.dirty);

    // Within one reply, too, a later selection of a listed identity is dropped but counted.
    const auto& s = state.session.snapshot.segments;
    state.session.clips.clear();
    state.ai_input = "[" + selection("Hello", s[1].id, s[2].id) + "," +
                     selection("Hello", s[1].id, s[2].id) + "," +
                     selection("Other", s[1].id, s[2].id) + "]";
    import_selection_reply(state);
    EXPECT_EQ(state.status, "Validated 3 selections. Review them in Clips & retakes.");
    ASSERT_EQ(state.session.clips.size(), 2u);
    EXPECT_EQ(state.session.clips[1].title, "Other");
}

TEST(AiArea, FailedImportsChangeNothing) {
    testing::TimelineHost host(testing::small_timeline());
    Harness h(host.options());
    testing::connect(h);
    AppState& state = h.state();
    const auto& s = state.session.snapshot.segments;
    const struct {
        std::string pasted;
        void (*import)(AppState&);
        std::string status;
    } cases[] = {
        {"```JSON\n[]\n```", import_selection_reply,
         "Invalid selection JSON: expected value at line 1 column 1"},
        {"{}", import_selection_reply,
         "Invalid selection JSON: invalid type: map, expected a sequence at line 1 column 0"},
        {"[" + selection("A", s[0].id, s[0].id) + "," + selection("B", "S_nope", s[0].id) + "]",
         import_selection_reply, "Unknown ID: S_nope"},
        {"[" + selection("Across", s[2].id, s[3].id) + "]", import_selection_reply,
         "Invalid or cross-source range: Across"},
        {"", import_legacy_selections, "No START:/END: pairs found"},
        {"TITLE: Intro\nEND: thank you", import_legacy_selections,
         "No complete occurrence found for Intro. Select boundaries manually."},
        {"", import_timed_blocks, "No complete timed BLOCK selections found"},
        {"BLOCK_1\nstart: 00:00:10:00\nend: 00:00:10:00", import_timed_blocks,
         "Marker end must follow its start"},
    };
    engine::Clip kept;
    kept.id = "S_kept";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        state.session.clips = {kept};
        state.undo_stack.clear();
        state.dirty = false;
        state.ai_input = c.pasted;
        c.import(state);
        EXPECT_EQ(state.status, c.status);
        EXPECT_EQ(state.session.clips, std::vector<engine::Clip>{kept});
        EXPECT_TRUE(state.undo_stack.empty());
        EXPECT_FALSE(state.dirty);
    }

    // An empty array is no failure: an undo copy, a dirty session and no clip.
    state.ai_input = " [] ";
    import_selection_reply(state);
    EXPECT_EQ(state.status, "Validated 0 selections. Review them in Clips & retakes.");
    EXPECT_EQ(state.session.clips.size(), 1u);
    EXPECT_EQ(state.undo_stack.size(), 1u);
    EXPECT_TRUE(state.dirty);
}

TEST(AiArea, LegacyAndTimedBlockImportsAppendEveryClipEachTime) {
    testing::TimelineHost host(testing::small_timeline());
    Harness h(host.options());
    testing::connect(h);
    open_ai_area(h);
    AppState& state = h.state();
    state.session.clips.clear();

    // Two passages hold the phrases; "Maximum seconds" (180 by default) lets both through.
    state.ai_input = "TITLE: Intro\nHOOK: Big reveal\nSTART: so here we go\nEND: thank you\n";
    h.click("Work/Import old START / END format");
    EXPECT_EQ(state.status, "Legacy selections expanded into explicit take candidates.");
    ASSERT_EQ(state.session.clips.size(), 2u);
    EXPECT_EQ(state.session.clips[0].title, "Intro • take 1/2");
    EXPECT_EQ(state.session.clips[1].title, "Intro • take 2/2");
    EXPECT_EQ(state.session.clips[1].hook, "Big reveal");
    h.click("Work/Import old START / END format");
    ASSERT_EQ(state.session.clips.size(), 4u);
    EXPECT_EQ(state.session.clips[2], state.session.clips[0]);
    EXPECT_EQ(state.undo_stack.size(), 2u);

    // Two seconds at 25 fps is shorter than either passage.
    state.max_seconds = 2.0;
    h.click("Work/Import old START / END format");
    EXPECT_EQ(state.status, "No complete occurrence found for Intro. Select boundaries manually.");
    EXPECT_EQ(state.session.clips.size(), 4u);

    state.session.clips.clear();
    state.dirty = false;
    state.ai_input = "BLOCK_1\nstart: 00:00:10:00\nend: 00:00:12:12\nreel: R1\nsen: S1\n";
    h.click("Work/Import Vantler 5 timed BLOCK format");
    EXPECT_EQ(state.status, "Timed take blocks imported. Review their boundaries.");
    ASSERT_EQ(state.session.clips.size(), 1u);
    EXPECT_EQ(state.session.clips[0].title, "R1 • S1");
    EXPECT_EQ(state.session.clips[0].start, 250);
    EXPECT_EQ(state.session.clips[0].end, 312);
    EXPECT_TRUE(state.dirty);
    h.click("Work/Import Vantler 5 timed BLOCK format");
    ASSERT_EQ(state.session.clips.size(), 2u);
    EXPECT_EQ(state.session.clips[1], state.session.clips[0]);

    // Each import is one step of undo.
    h.press_ctrl('Z');
    EXPECT_EQ(state.session.clips.size(), 1u);
    h.frame();  // the key goes up between the two presses
    h.press_ctrl('Z');
    EXPECT_TRUE(state.session.clips.empty());
}

TEST(AiArea, PromptRangeKeepsOnlyWholeSegments) {
    const std::vector<engine::Segment> segments = testing::small_timeline().segments;
    const auto kept = keep_segments_in_range(segments, 100, 550);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].start, 100);
    EXPECT_EQ(kept[2].end, 550);
    EXPECT_TRUE(keep_segments_in_range(segments, 101, 199).empty());
}

}  // namespace
}  // namespace moxtel::app
