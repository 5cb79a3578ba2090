// One command through Resolve's Lua host: request file, host process, response file.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/types.hpp"
#include "engine/json/json_errors.hpp"
#include "platform/system_error.hpp"

namespace moxtel::bridge {

// Runs one request to its end and gives the parsed response or the failure text. The cancel
// flag is read first in every poll; a set flag terminates the host. Never throws: an exception
// inside the command becomes its failure text (exception_text).
[[nodiscard]] BridgeResult run_bridge_command(const BridgeRequest& request,
                                              const std::atomic<bool>& cancel_flag,
                                              const BridgeOptions& options = {});

// The Lua host to start: MOXTEL_FUSCRIPT's value unchanged when set (even to the empty text),
// else where Resolve installs its host on this platform.
[[nodiscard]] std::string lua_host_program(const std::optional<std::string>& moxtel_fuscript);
[[nodiscard]] std::string_view default_lua_host();

// Whether a host still running after `elapsed` has overstayed: strictly more than `timeout`.
[[nodiscard]] bool past_timeout(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds timeout);

// "{message} (os error {code})".
[[nodiscard]] std::string describe_io_error(const platform::SystemError& error);
// The fixed text for any failure to read the response file.
[[nodiscard]] std::string describe_missing_response(const platform::SystemError& error);
// "{description} at line {line} column {column}", or the description alone for line 0.
[[nodiscard]] std::string describe_json_error(const engine::json::ReadFailure& error);
// "Resolve command failed: {what}", for an exception that ended a command.
[[nodiscard]] std::string exception_text(std::string_view what);

}  // namespace moxtel::bridge
