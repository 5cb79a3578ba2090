#include "bridge/command.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

#include "engine/json/json_parse.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/shared_folder.hpp"

namespace moxtel::bridge {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

BridgeResult failure(std::string text) {
    return tl::unexpected(std::move(text));
}

// Ends a host that must not run on and reaps it; how that went does not change the answer.
void stop_host(platform::ChildProcess& host) {
    (void)host.terminate();
    (void)host.wait();
}

}  // namespace

std::string_view default_lua_host() {
#ifdef _WIN32
    return R"(C:\Program Files\Blackmagic Design\DaVinci Resolve\fuscript.exe)";
#else
    return "/opt/resolve/libs/Fusion/fuscript";
#endif
}

std::string lua_host_program(const std::optional<std::string>& moxtel_fuscript) {
    if (moxtel_fuscript) return *moxtel_fuscript;
    return std::string(default_lua_host());
}

bool past_timeout(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds timeout) {
    return elapsed > timeout;
}

std::string describe_io_error(const platform::SystemError& error) {
    return error.text();
}

std::string describe_missing_response(const platform::SystemError&) {
    return std::string(missing_response_text);
}

std::string describe_json_error(const engine::json::ReadFailure& error) {
    return error.text();
}

std::string exception_text(std::string_view what) {
    return std::string(command_failed_text) + ": " + std::string(what);
}

namespace {

BridgeResult run_command_steps(const BridgeRequest& request, const std::atomic<bool>& cancel_flag,
                               const BridgeOptions& options) {
    auto exe = options.executable_path();
    if (!exe) return failure(describe_io_error(exe.error()));
    const fs::path root_dir = exe->parent_path();

    // runtime, what it holds and bridge.lua are the program's own names: under the shared-folder
    // rule, so that no other user steers the request, plants the reply or has a script run.
    constexpr platform::Guard own = platform::Guard::every_entry;
    const fs::path runtime_dir = root_dir / "runtime";
    if (auto made = platform::create_guarded_folder(runtime_dir); !made)
        return failure(describe_io_error(made.error()));

    const fs::path request_path = runtime_dir / "request.json";
    const fs::path response_path = runtime_dir / "response.json";

    engine::json::ByteBuffer request_text;
    engine::json::append_compact(request_text, request);
    if (auto written = platform::write_file(request_path, request_text.view(), own); !written)
        return failure(describe_io_error(written.error()));

    // A reply left by an earlier command must never be taken for this one's: when it cannot
    // be removed, the host is not started.
    if (auto deleted = platform::delete_file(response_path, own);
        !deleted && deleted.error().code != ENOENT)
        return failure(describe_io_error(deleted.error()));

    // The host opens the script by its path: checked here, just before it starts. None at all
    // is no refusal, as a host may need none.
    const fs::path script = root_dir / "bridge.lua";
    if (auto checked = platform::check_entry(script);
        !checked && platform::is_foreign_entry_refusal(checked.error()))
        return failure(describe_io_error(checked.error()));

    platform::ChildSpec launch;
    launch.program = lua_host_program(platform::read_env("MOXTEL_FUSCRIPT"));
    launch.args = {"-l", "lua", script.string()};
    launch.env = {{"MOXTEL_ROOT", root_dir.string()},
                  {"MOXTEL_REQUEST", request_path.string()},
                  {"MOXTEL_RESPONSE", response_path.string()}};

    auto started = platform::start_child(launch);
    if (!started)
        return failure("Cannot start Resolve Lua interpreter: " +
                       describe_io_error(started.error()));
    platform::ChildProcess& host = *started;

    const Clock::time_point start = Clock::now();
    for (;;) {
        // First in every poll: a cancel wins even over a host that has already ended.
        if (cancel_flag.load(std::memory_order_relaxed)) {
            stop_host(host);
            return failure(std::string(cancelled_text));
        }
        auto ended = host.try_wait();
        if (!ended) return failure(describe_io_error(ended.error()));
        if (!*ended) {
            const auto elapsed = std::max(Clock::now() - start, Clock::duration::zero());
            if (past_timeout(elapsed, options.command_timeout)) {
                stop_host(host);
                return failure(std::string(timed_out_text));
            }
            std::this_thread::sleep_for(options.poll_interval);
            continue;
        }
        if (!(*ended)->success())
            return failure("Lua connector exited: " + platform::exit_status_text(**ended));
        break;
    }

    // Only a regular file is a reply; anything else (a FIFO, a device) could hold the read.
    auto bytes = platform::read_regular_file(response_path, own);
    if (!bytes) return failure(describe_missing_response(bytes.error()));

    auto reply = engine::json::parse_value_tree(*bytes);
    if (!reply) return failure(describe_json_error(reply.error()));

    if (const engine::json::Value* ok = reply->member("ok");
        ok != nullptr && ok->if_bool() != nullptr && !*ok->if_bool()) {
        const engine::json::Value* error = reply->member("error");
        if (error != nullptr && error->if_string() != nullptr) return failure(*error->if_string());
        return failure(std::string(command_failed_text));
    }
    return std::move(*reply);
}

}  // namespace

BridgeResult run_bridge_command(const BridgeRequest& request, const std::atomic<bool>& cancel_flag,
                                const BridgeOptions& options) {
    // Whatever throws inside a command (memory, a path, an option) fails that command only.
    try {
        return run_command_steps(request, cancel_flag, options);
    } catch (const std::exception& e) {
        return failure(exception_text(e.what()));
    } catch (...) {
        return failure(exception_text("unknown exception"));
    }
}

}  // namespace moxtel::bridge
