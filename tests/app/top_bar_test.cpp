#include <gtest/gtest.h>

#include "app/top_bar.hpp"
#include "app/update.hpp"
#include "harness.hpp"
#include "platform/files.hpp"

namespace moxtel::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;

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

TEST(TopBar, WhileBusyConnectIsDisabledAndCancelEndsTheCommand) {
    HarnessOptions options;
    options.host_mode = "pidfile,sleep:20000,reply";
    Harness h(options);
    h.click("Top/↻ Connect / refresh");
    ASSERT_TRUE(h.state().busy);
    h.frame();
    EXPECT_FALSE(h.find("Top/↻ Connect / refresh")->enabled);
    ASSERT_NE(h.find("Top/Cancel request"), nullptr);

    // The worker clears the flag when it takes a request: cancel once the host runs.
    ASSERT_TRUE(h.step_until([&] { return std::filesystem::exists(h.folder() / "standin.pid"); }));
    h.click("Top/Cancel request");
    EXPECT_TRUE(h.state().worker.cancel_flag->load());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.state().status,
              "Request cancelled. Completed Resolve operations remain; refresh before retrying.");
    EXPECT_FALSE(h.state().connected);
    h.frame();
    EXPECT_EQ(h.find("Top/Cancel request"), nullptr);
    EXPECT_TRUE(h.find("Top/↻ Connect / refresh")->enabled);
}

}  // namespace
}  // namespace moxtel::app
