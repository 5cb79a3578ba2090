#include "bridge/command.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace moxtel::bridge {
namespace {

using namespace std::chrono_literals;

TEST(CommandTest, MoxtelFuscriptWinsWhenSetEvenEmpty) {
    EXPECT_EQ(lua_host_program(std::string("/x/fuscript")), "/x/fuscript");
    EXPECT_EQ(lua_host_program(std::string("")), "");
    EXPECT_EQ(lua_host_program(std::string(" spaced name ")), " spaced name ");
    EXPECT_EQ(lua_host_program(std::nullopt), default_lua_host());
    EXPECT_EQ(default_lua_host(), "/opt/resolve/libs/Fusion/fuscript");
}

TEST(CommandTest, TimeOutNeedsMoreThanTheFullTime) {
    EXPECT_FALSE(past_timeout(0ns, command_timeout));
    EXPECT_FALSE(past_timeout(89s, command_timeout));
    EXPECT_FALSE(past_timeout(90s, command_timeout));
    EXPECT_TRUE(past_timeout(90s + 1ns, command_timeout));
    EXPECT_TRUE(past_timeout(91s, command_timeout));
    EXPECT_EQ(poll_interval, 50ms);
    EXPECT_EQ(command_timeout, 90s);
}

TEST(CommandTest, DescribedErrors) {
    EXPECT_EQ(describe_io_error(platform::system_error(ENOENT)),
              "No such file or directory (os error 2)");
    EXPECT_EQ(describe_missing_response(platform::system_error(EISDIR)),
              "Lua connector produced no response. Open Resolve Studio and a timeline.");
    EXPECT_EQ(describe_json_error({"trailing characters", 1, 13}),
              "trailing characters at line 1 column 13");
    EXPECT_EQ(describe_json_error({"recursion limit exceeded", 0, 0}), "recursion limit exceeded");
}

TEST(CommandTest, ExecutablePathFailureIsTheSystemText) {
    BridgeOptions options;
    options.executable_path = [] {
        return tl::expected<std::filesystem::path, platform::SystemError>(
            tl::unexpect, platform::system_error(ENOENT));
    };
    const std::atomic<bool> cancel = false;
    auto result = run_bridge_command(engine::json::Object(), cancel, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace moxtel::bridge
