#include "app/delivery.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "area_fixture.hpp"
#include "engine/json/json_value.hpp"

namespace moxtel::app {
namespace {

using engine::Clip;
using testing::Harness;

constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

Clip clip(std::string id, std::int64_t start, std::int64_t end, bool approved) {
    Clip c;
    c.id = std::move(id);
    c.title = "Title " + c.id;
    c.hook = "hook";
    c.start = start;
    c.end = end;
    c.approved = approved;
    c.status = "status";
    c.translation = "translation";
    c.take_status = "Good Take";
    c.reel = "R1";
    return c;
}

TEST(Delivery, NextApprovedClipSkipsUnapprovedAndStopsAtTheEnd) {
    const std::vector<Clip> clips{clip("a", 0, 1, false), clip("b", 1, 2, true),
                                  clip("c", 2, 3, false), clip("d", 3, 4, true)};
    std::size_t position = 0;
    auto first = next_approved_clip(clips, position);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, clips[1]);
    EXPECT_EQ(position, 2u);
    auto second = next_approved_clip(clips, position);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, clips[3]);
    EXPECT_FALSE(next_approved_clip(clips, position));
    EXPECT_EQ(position, 4u);
    std::size_t none = 0;
    EXPECT_FALSE(next_approved_clip({clip("x", 0, 1, false)}, none));
}

TEST(Delivery, WidenApprovedClipsByTheHandles) {
    struct Case {
        const char* name;
        std::int64_t start, end, timeline_end, before, after;
        std::int64_t want_start, want_end;
    };
    const Case cases[] = {
        {"handles reach both limits", 10, 100, 110, 24, 24, 0, 110},
        {"handles inside the timeline", 100, 200, 1000, 24, 24, 76, 224},
        {"no handles keep positions", 100, 200, 1000, 0, 0, 100, 200},
        {"negative start raised to 0", -5, 50, 1000, 0, 0, 0, 50},
        {"end cut to the timeline end", 900, 1200, 1000, 0, 0, 900, 1000},
        {"a start of exactly 0 stays", 24, 30, 1000, 24, 0, 0, 30},
        {"a clip after the end is sent as it comes", 1200, 1300, 1000, 10, 10, 1190, 1000},
        // Handles read from a file can hold any value: the arithmetic saturates.
        {"start below the smallest value", 5, 10, 1000, i64_max, 0, 0, 10},
        {"start beyond the largest value", i64_max - 5, i64_max, i64_max, -10, 0, i64_max, i64_max},
        {"end beyond the largest value", 0, i64_max - 5, i64_max, 0, 10, 0, i64_max},
        {"end below the smallest value", 0, i64_min + 5, 1000, 0, -10, 0, i64_min},
        {"both handles at the extremes", i64_min, i64_max, i64_max, i64_max, i64_max, 0, i64_max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Clip> clips{clip("a", c.start, c.end, true)};
        const auto widened = widen_approved_clips(clips, c.timeline_end, c.before, c.after);
        ASSERT_EQ(widened.size(), 1u);
        EXPECT_EQ(widened[0].start, c.want_start);
        EXPECT_EQ(widened[0].end, c.want_end);
    }
}

TEST(Delivery, WidenedClipsAreFullCopiesOfTheApprovedOnesInListOrder) {
    // Later in time first: the order is the list's, not the timeline's.
    const std::vector<Clip> clips{clip("late", 800, 900, true), clip("skip", 0, 10, false),
                                  clip("early", 100, 200, true)};
    const auto widened = widen_approved_clips(clips, 1000, 10, 10);
    ASSERT_EQ(widened.size(), 2u);
    Clip want = clips[0];
    want.start = 790;
    want.end = 910;
    EXPECT_EQ(widened[0], want);
    EXPECT_EQ(widened[1].id, "early");
    EXPECT_TRUE(widen_approved_clips({clip("x", 0, 1, false)}, 1000, 0, 0).empty());
}

TEST(Delivery, RequestHasTheTwelveMembersInKeyOrder) {
    engine::Snapshot snapshot;
    snapshot.timeline_id = "tl/1";
    snapshot.fingerprint = "fp";
    const std::vector<Clip> clips{clip("S_1", -3, 40, true)};
    DeliverySettings settings{"", " ", "title:Gone", "fx", 0.5, 0, 2160, false};
    EXPECT_EQ(
        engine::json::write_compact(build_delivery_request(
            "trailer", snapshot, {WidenedClip{&clips[0], -3, 40}}, settings)),
        R"({"clips":[{"approved":true,"end":40,"hook":"hook","id":"S_1","reel":"R1","start":-3,)"
        R"("status":"status","take_status":"Good Take","title":"Title S_1",)"
        R"("translation":"translation"}],"effect_asset":"fx","fingerprint":"fp","folder":"",)"
        R"("height":2160,"hook_seconds":0.5,"op":"trailer","preset":" ","smart_reframe":false,)"
        R"("timeline_id":"tl/1","title_asset":"title:Gone","width":0})");

    settings.hook_seconds = std::nan("");
    const std::string no_clips =
        engine::json::write_compact(build_delivery_request("render", snapshot, {}, settings));
    EXPECT_NE(no_clips.find(R"("clips":[],)"), std::string::npos) << no_clips;
    EXPECT_NE(no_clips.find(R"("hook_seconds":null,)"), std::string::npos) << no_clips;
}

TEST(Delivery, WithoutAnApprovedClipNothingIsSent) {
    Harness h;
    AppState& state = h.state();
    state.session.clips = {clip("a", 0, 10, false), clip("b", 10, 20, false)};
    state.pending_op = "snapshot";
    for (const char* op : {"markers", "timelines", "trailer", "render"}) {
        state.status = "before";
        send_delivery_request(state, op);
        EXPECT_EQ(state.status, "Approve at least one clip first.");
        EXPECT_FALSE(state.busy);
        EXPECT_EQ(state.pending_op, "snapshot");
    }
    EXPECT_EQ(state.session.clips.size(), 2u);
    h.frames(3);
    EXPECT_FALSE(std::filesystem::exists(h.folder() / "runtime" / "request.json"));
}

TEST(Delivery, RequestGoesToTheWorkerAndTheHostAnswers) {
    testing::TimelineHost host(testing::small_timeline());
    Harness h(host.options());
    testing::connect(h);
    AppState& state = h.state();
    state.session.clips = {clip("a", 10, 100, true), clip("b", 200, 300, false)};
    state.session.recipe.before = 24;
    state.session.recipe.after = 24;
    send_delivery_request(state, "timelines");
    EXPECT_TRUE(state.busy);
    EXPECT_EQ(state.pending_op, "timelines");
    EXPECT_EQ(state.status, "Working in Resolve…");
    // The list itself keeps the clips' own positions.
    EXPECT_EQ(state.session.clips[0].start, 10);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(state.status, "Stand-in host: would create 1 clip timeline, 124 frames in all");
}

TEST(Delivery, ManifestListsApprovedClipsWithTheirOwnPositions) {
    EXPECT_EQ(delivery_manifest({}), "[]");
    EXPECT_EQ(delivery_manifest({clip("a", 0, 1, false)}), "[]");

    Clip second = clip("S_2", -5, 7, true);
    second.title = "Quote \" and tab\t";
    second.translation.clear();
    const std::vector<Clip> clips{clip("S_1", 10, 20, true), clip("S_x", 0, 5, false), second};
    EXPECT_EQ(delivery_manifest(clips),
              "[\n"
              "  {\n"
              "    \"id\": \"S_1\",\n"
              "    \"title\": \"Title S_1\",\n"
              "    \"hook\": \"hook\",\n"
              "    \"start\": 10,\n"
              "    \"end\": 20,\n"
              "    \"approved\": true,\n"
              "    \"status\": \"status\",\n"
              "    \"translation\": \"translation\",\n"
              "    \"take_status\": \"Good Take\",\n"
              "    \"reel\": \"R1\"\n"
              "  },\n"
              "  {\n"
              "    \"id\": \"S_2\",\n"
              "    \"title\": \"Quote \\\" and tab\\t\",\n"
              "    \"hook\": \"hook\",\n"
              "    \"start\": -5,\n"
              "    \"end\": 7,\n"
              "    \"approved\": true,\n"
              "    \"status\": \"status\",\n"
              "    \"translation\": \"\",\n"
              "    \"take_status\": \"Good Take\",\n"
              "    \"reel\": \"R1\"\n"
              "  }\n"
              "]");
    const auto approved = collect_approved_clips(clips);
    ASSERT_EQ(approved.size(), 2u);
    EXPECT_EQ(&approved[1].get(), &clips[2]);
}

}  // namespace
}  // namespace moxtel::app
