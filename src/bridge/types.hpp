// What passes between the application and the connector's worker.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "engine/json/json_value.hpp"
#include "platform/exe_dir.hpp"

namespace moxtel::bridge {

// A JSON object whose "op" member names the command, with the command's members beside it.
using BridgeRequest = engine::json::Value;
// The one JSON value the connector script wrote.
using BridgeResponse = engine::json::Value;
// The parsed response, or a failure text for the status line.
using BridgeResult = tl::expected<BridgeResponse, std::string>;

inline constexpr std::chrono::milliseconds poll_interval{50};
inline constexpr std::chrono::seconds command_timeout{90};

inline constexpr std::string_view cancelled_text =
    "Request cancelled. Completed Resolve operations remain; refresh before retrying.";
inline constexpr std::string_view timed_out_text =
    "Resolve command timed out. Refresh before retrying; some operations may have completed.";
inline constexpr std::string_view missing_response_text =
    "Lua connector produced no response. Open Resolve Studio and a timeline.";
inline constexpr std::string_view command_failed_text = "Resolve command failed";

// How commands are run. The application keeps the defaults; tests shorten the clock and give
// every case its own program folder.
struct BridgeOptions {
    std::chrono::milliseconds poll_interval = bridge::poll_interval;
    std::chrono::nanoseconds command_timeout = bridge::command_timeout;
    // The running executable's path; the program folder is its folder.
    std::function<tl::expected<std::filesystem::path, platform::SystemError>()> executable_path =
        platform::executable_path;
};

}  // namespace moxtel::bridge
