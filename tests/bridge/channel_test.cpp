#include "bridge/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace moxtel::bridge {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, BoundedSendWaitsUntilThereIsRoom) {
    auto [sender, receiver] = make_channel<int>(1);
    ASSERT_TRUE(sender.send(1));
    std::atomic<bool> second_sent = false;
    std::thread t([&, s = std::move(sender)]() mutable {
        (void)s.send(2);
        second_sent = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(second_sent);
    EXPECT_EQ(receiver.recv(), 1);
    EXPECT_EQ(receiver.recv(), 2);
    t.join();
    EXPECT_TRUE(second_sent);
    // The sender is gone and the queue is drained.
    EXPECT_EQ(receiver.recv(), std::nullopt);
    EXPECT_TRUE(receiver.disconnected());
}

TEST(ChannelTest, TryRecvNeverWaits) {
    auto [sender, receiver] = make_unbounded_channel<std::string>();
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
    EXPECT_FALSE(receiver.disconnected());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(sender.send(std::to_string(i)));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(receiver.try_recv(), std::to_string(i));
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(ChannelTest, ValuesSentBeforeTheSenderWentAreStillReceived) {
    auto [sender, receiver] = make_unbounded_channel<int>();
    ASSERT_TRUE(sender.send(7));
    { auto gone = std::move(sender); }
    EXPECT_FALSE(receiver.disconnected());
    EXPECT_EQ(receiver.recv(), 7);
    EXPECT_TRUE(receiver.disconnected());
    EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(ChannelTest, RecvWakesWhenTheSenderIsDropped) {
    auto [sender, receiver] = make_channel<int>(1);
    std::thread t([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto gone = std::move(s);
    });
    EXPECT_EQ(receiver.recv(), std::nullopt);
    t.join();
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<int>(1);
    ASSERT_TRUE(sender.send(1));
    // A sender waiting on a full queue is released by the receiver's drop.
    std::thread t([r = std::move(receiver)]() mutable {
        std::this_thread::sleep_for(30ms);
        auto gone = std::move(r);
    });
    auto blocked = sender.send(2);
    t.join();
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().text(), "sending on a closed channel");
    EXPECT_FALSE(sender.send(3));
}

}  // namespace
}  // namespace moxtel::bridge
