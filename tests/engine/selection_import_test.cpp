/*
 * Tests import_selection_json, which turns a JSON array of selections into clips by looking up
 * start_id and end_id among a Snapshot's segments. It also tests build_id_prompt, which lists
 * those segments for a prompt. Each test passes the shared transcript() fixture, or a copy changed
 * in place, and compares the resulting clips or the exact error text. The fixture holds units on
 * two sources and one repeated identity.
 */
#include "engine/imports/selection_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/records/stable_id.hpp"

namespace moxtel::engine {
namespace {

// Source, speaker and text have defaults, so a test only names what matters to it. The source
// decides whether a range counts as cross-source.
Segment segment(std::string id, std::int64_t start, std::int64_t end, std::string source = "cam",
                std::string speaker = "Ana", std::string text = "words") {
    Segment s;
    s.id = std::move(id);
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.speaker = std::move(speaker);
    s.source = std::move(source);
    return s;
}

Snapshot transcript() {
    Snapshot snapshot;
    snapshot.timeline_id = "tl-1";
    // S_a through S_c follow one another on "cam", while S_other is the only unit on a different
    // source.
    snapshot.segments = {
        segment("S_a", 0, 100),   segment("S_b", 100, 250),
        segment("S_c", 250, 400), segment("S_other", 400, 500, "second camera"),
        segment("S_b", 900, 950),  // a later unit with the same identity wins
    };
    return snapshot;
}

TEST(SelectionImport, ResolvesEverySelectionToAnUnapprovedClip) {
    // A selection may be an object, whose keys can come in any order and whose unknown members
    // such as reason are ignored. It may also be an array, read as title, hook, start_id, end_id.
    const auto clips = import_selection_json(R"([
        {"title": "One", "hook": "Hook", "start_id": "S_a", "end_id": "S_c",
         "translation": "Uno", "take_status": "Good Take", "reel": "R2", "reason": {"x": [1]}},
        ["Two", "", "S_c", "S_c"],
        {"end_id": "S_a", "start_id": "S_a", "title": "Three"}
    ])",
                                             transcript());
    ASSERT_TRUE(clips.has_value()) << clips.error();
    ASSERT_EQ(clips->size(), 3u);

    Clip one;
    // The id hashes the timeline id, the start frame of the start unit, the end frame of the end
    // unit and the title. Here S_a gives 0 and S_c gives 400.
    one.id = make_stable_id("tl-1", 0, 400, "One");
    one.title = "One";
    one.hook = "Hook";
    one.start = 0;
    one.end = 400;
    one.status = "ID selection \xE2\x80\xA2 review required";
    one.translation = "Uno";
    one.take_status = "Good Take";
    one.reel = "R2";
    EXPECT_EQ((*clips)[0], one);

    EXPECT_EQ((*clips)[1].id, make_stable_id("tl-1", 250, 400, "Two"));
    EXPECT_EQ((*clips)[1].start, 250);
    EXPECT_EQ((*clips)[1].end, 400);
    EXPECT_EQ((*clips)[2].hook, "");
    EXPECT_EQ((*clips)[2].reel, "");
    // Imported clips start unapproved, and optional members that are absent stay empty.
    EXPECT_FALSE((*clips)[2].approved);
}

TEST(SelectionImport, LaterDuplicateIdentityAndBackwardUnitsAreAccepted) {
    // S_b is the unit at 900..950; the end unit may lie before the start unit in the list.
    const auto clips = import_selection_json(
        R"([{"title":"t","start_id":"S_a","end_id":"S_b"},
            {"title":"u","start_id":"S_c","end_id":"S_a"}])",
        [] {
            // In this copy S_a becomes 200..300. The first selection ends at the later S_b, at
            // 950. The second runs from S_c at 250 to S_a at 300 and is accepted: the frames
            // decide, not the order of units in the list.
            Snapshot s = transcript();
            s.segments[0].end = 300;
            s.segments[0].start = 200;
            return s;
        }());
    ASSERT_TRUE(clips.has_value()) << clips.error();
    EXPECT_EQ((*clips)[0].end, 950);
    EXPECT_EQ((*clips)[1].start, 250);
    EXPECT_EQ((*clips)[1].end, 300);
}

TEST(SelectionImport, EmptyArrayIsNoFailure) {
    // White space around the array is allowed, and an empty array is a success with no clips.
    const auto clips = import_selection_json(" [ ] ", Snapshot{});
    ASSERT_TRUE(clips.has_value());
    EXPECT_TRUE(clips->empty());
}

TEST(SelectionImport, FirstFailureRejectsTheWholeImport) {
    // Parse errors carry a line and column. For the missing field the column is 46, where the
    // object's closing brace sits; for trailing text it is 4, where the x sits. IDs must match
    // exactly, with no case folding or trimming, and when both IDs are unknown the start_id is the
    // one reported. A bad second selection rejects the valid first one too.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"title":"x"})",
         "Invalid selection JSON: invalid type: map, expected a sequence at line 1 column 0"},
        {R"([{"Title":"x","start_id":"S_a","end_id":"S_a"}])",
         "Invalid selection JSON: missing field `title` at line 1 column 46"},
        {"[] x", "Invalid selection JSON: trailing characters at line 1 column 4"},
        {R"([{"title":"ok","start_id":"S_a","end_id":"S_a"},
            {"title":"bad","start_id":"S_a","end_id":"S_zz"}])",
         "Unknown ID: S_zz"},
        {R"([{"title":"t","start_id":"S_x","end_id":"S_y"}])", "Unknown ID: S_x"},
        {R"([{"title":"t","start_id":"S_A","end_id":"S_a"}])", "Unknown ID: S_A"},
        {R"([{"title":"t","start_id":" S_a","end_id":"S_a"}])", "Unknown ID:  S_a"},
        {R"([{"title":"Touching","start_id":"S_c","end_id":"S_a"}])",
         "Invalid or cross-source range: Touching"},
        {R"([{"title":"Cross","start_id":"S_c","end_id":"S_other"}])",
         "Invalid or cross-source range: Cross"},
    };
    Snapshot snapshot = transcript();
    // S_a now ends at 250, exactly where S_c starts. Touching, which runs from S_c to S_a,
    // therefore has its end equal to its start and is refused.
    snapshot.segments[0] = segment("S_a", 0, 250);  // ends where S_c starts
    for (const auto& c : cases) {
        const auto clips = import_selection_json(c.json, snapshot);
        ASSERT_FALSE(clips.has_value()) << c.json;
        EXPECT_EQ(clips.error(), c.message);
    }
    // With no segments every ID is unknown, and the whole result must equal the unexpected value
    // carrying that message.
    const auto empty = import_selection_json(R"([["t","","S_a","S_a"]])", Snapshot{});
    EXPECT_EQ(empty, tl::unexpected(std::string("Unknown ID: S_a")));
}

TEST(SelectionImport, PromptIsTheFixedParagraphThenOneLinePerUnit) {
    // Each prompt is "Find " followed by the count, then this fixed paragraph ending in a blank
    // line, then one line per segment in list order.
    const std::string paragraph_tail =
        " compelling, self-contained clips. Repeated dialogue has separate IDs: choose an "
        "explicit occurrence. Do not invent IDs or timestamps. Return ONLY a JSON array: "
        "[{\"title\":\"Title\",\"hook\":\"Hook\",\"start_id\":\"S_...\",\"end_id\":\"S_...\"}]"
        ". Keep original meaning.\n\n";
    // The byte count pins the paragraph, so any change to its wording fails here first.
    EXPECT_EQ(paragraph_tail.size(), 256u);
    // A zero count is still written out, and with no segments nothing follows the paragraph.
    EXPECT_EQ(build_id_prompt(Snapshot{}, 0), "Find 0" + paragraph_tail);

    Snapshot snapshot;
    // Each line holds the id, then the start and end frames in brackets around the separator
    // bytes, then the speaker, a colon, a space and the text exactly as stored. An empty speaker
    // leaves " : ", and line feeds, pipes and quotes inside the text are not escaped.
    snapshot.segments = {segment("S_1", 100, 250, "cam", "Ana", "Hello"),
                         segment("S_2", -5, 18446744073, "cam", "", " x\n|\"y\" ")};
    // The count is an unsigned 64-bit value and is printed in full, here at its largest.
    EXPECT_EQ(build_id_prompt(snapshot, 18446744073709551615u), "Find 18446744073709551615" +
                                                                    paragraph_tail +
                                                                    "S_1 [100\xE2\x80\x93"
                                                                    "250] Ana: Hello\n"
                                                                    "S_2 [-5\xE2\x80\x93"
                                                                    "18446744073] :  x\n|\"y\" \n");
}

}  // namespace
}  // namespace moxtel::engine
