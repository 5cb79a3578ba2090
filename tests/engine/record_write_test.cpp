#include "engine/record_write.hpp"

#include <gtest/gtest.h>

namespace moxtel::engine {
namespace {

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
    EXPECT_EQ(clip_list_to_json({}), "[]");
}

TEST(RecordWrite, ClipTreeHasAllMembersInKeyOrder) {
    const Clip clip{"S_1", "t", "h", -5, 10, true, "st", "tr", "Good Take", "R"};
    EXPECT_EQ(json::write_compact(make_clip_tree(clip)),
              R"({"approved":true,"end":10,"hook":"h","id":"S_1","reel":"R","start":-5,)"
              R"("status":"st","take_status":"Good Take","title":"t","translation":"tr"})");
}

}  // namespace
}  // namespace moxtel::engine
