/*
 * Checks the JSON writers for sessions and clips against exact expected text. Pretty output is
 * compared whole, so member order, two-space indentation and number forms such as 0.0 are all
 * fixed. Compact clip output from append_clip_compact is held to json::write_compact of
 * make_clip_tree. A PrettyWriter reused after clear() must give the same bytes as a fresh
 * session_to_json call.
 */
#include "engine/records/record_write.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "engine/json/json_value.hpp"

namespace moxtel::engine {
namespace {

// Every member is written even when it is empty or zero. The expected text stops at the closing
// brace, so no line feed may follow it.
TEST(RecordWrite, DefaultSessionHasEveryFieldAndNoTrailingLineFeed) {
    const std::string text = session_to_json(Session{});
    EXPECT_EQ(text, R"({
  "snapshot": {
    "project": "",
    "timeline": "",
    "timeline_id": "",
    "start": 0,
    "end": 0,
    "fps": 0.0,
    "drop_frame": false,
    "segments": [],
    "presets": [],
    "fingerprint": "",
    "assets": []
  },
  "clips": [],
  "recipe": {
    "folder": "",
    "preset": "",
    "title_asset": "",
    "effect_asset": "",
    "hook_seconds": 3.0,
    "before": 0,
    "after": 0,
    "prefix": "",
    "suffix": "",
    "width": 0,
    "height": 0,
    "smart_reframe": false,
    "prompt_mode": 0
  }
})");
}

TEST(RecordWrite, AClearedWriterWritesTheNextDocumentAsAFreshOneWould) {
    Session large;
    // Two hundred clips make the first document far longer than the second, so any bytes that
    // clear() left behind would show up in the comparison.
    for (int i = 0; i < 200; ++i)
        large.clips.push_back(
            {"S_" + std::to_string(i), "t", "h", i, i + 1, true, "s", "", "", ""});
    Session small;
    small.snapshot.timeline_id = "tl";
    json::PrettyWriter w;
    write_session(w, large);
    w.clear();
    write_session(w, small);
    EXPECT_EQ(w.buffer(), session_to_json(small));

    // Even after a document left open halfway.
    w.clear();
    // The object and array below are left open with a key already written, so clear() must drop
    // that nesting state as well as the bytes.
    w.begin_object();
    w.key("snapshot");
    w.begin_array();
    w.clear();
    write_session(w, small);
    EXPECT_EQ(w.buffer(), session_to_json(small));
}

TEST(RecordWrite, ManifestListsClipsAtTwoSpaces) {
    const std::vector<Clip> clips{{"S_1", "A \"q\"", "", 0, 5, true, "s", "", "", ""}};
    EXPECT_EQ(clip_list_to_json(clips), R"([
  {
    "id": "S_1",
    "title": "A \"q\"",
    "hook": "",
    "start": 0,
    "end": 5,
    "approved": true,
    "status": "s",
    "translation": "",
    "take_status": "",
    "reel": ""
  }
])");
    // An empty list is written as two bytes, with no line break between them.
    EXPECT_EQ(clip_list_to_json({}), "[]");
}

TEST(RecordWrite, ClipTreeHasAllMembersInKeyOrder) {
    const Clip clip{"S_1", "t", "h", -5, 10, true, "st", "tr", "Good Take", "R"};
    // Compact output orders keys alphabetically, not in the order the members appear in Clip. A
    // negative start is written with its sign.
    EXPECT_EQ(json::write_compact(make_clip_tree(clip)),
              R"({"approved":true,"end":10,"hook":"h","id":"S_1","reel":"R","start":-5,)"
              R"("status":"st","take_status":"Good Take","title":"t","translation":"tr"})");
}

// The direct compact form of a clip must stay the tree's, byte for byte, with the positions
// given in place of the clip's own; and a tree holding it as raw text writes it unchanged.
TEST(RecordWrite, DirectCompactClipMatchesTheTree) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // The clips are a default one, a plain one, and one whose strings need escaping: quote,
    // backslash, line feed, tab, low control bytes, non-ASCII text and 0x7f.
    const std::vector<Clip> clips = {
        {},
        {"S_1", "t", "h", -5, 10, true, "st", "tr", "Good Take", "R"},
        {"q\"uote", "back\\slash", "line\nfeed\ttab\x01\x1f", lo, hi, false,
         "Timeline changed • "
         "review required",
         "日本語", "", "\x7f"},
    };
    // The ranges include reversed and extreme pairs, because append_clip_compact writes whatever
    // positions it is given without checking their order.
    const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {
        {0, 0}, {-1, 1}, {lo, hi}, {hi, lo}, {123456789012, 5}};
    for (const Clip& clip : clips) {
        for (const auto& [start, end] : ranges) {
            Clip moved = clip;
            moved.start = start;
            moved.end = end;
            json::ByteBuffer direct;
            append_clip_compact(direct, clip, start, end);
            EXPECT_EQ(direct.view(), json::write_compact(make_clip_tree(moved)));

            // RawJson text is written verbatim. Wrapping the direct bytes in brackets must
            // therefore give the same compact document as a one-element Array holding the tree.
            json::Object request;
            request.insert_or_assign("clips",
                                     json::RawJson("[" + std::string(direct.view()) + "]"));
            json::Object as_tree;
            as_tree.insert_or_assign("clips", json::Array{make_clip_tree(moved)});
            EXPECT_EQ(json::write_compact(request), json::write_compact(as_tree));
        }
    }
}

}  // namespace
}  // namespace moxtel::engine
