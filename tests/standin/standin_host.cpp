// A stand-in for Resolve's Lua host, for tests and demos on machines without Resolve. Started
// the way the connector starts the real host, it reads the request named by MOXTEL_REQUEST,
// writes one JSON value to MOXTEL_RESPONSE and exits 0.
//
// MOXTEL_STANDIN_MODE, a comma-separated list of steps run in order, bends that behaviour so
// tests reach every outcome (empty or unset means "reply"):
//   reply       the answer to the request: the sample timeline for "snapshot", a message saying
//               what would have been done for the other commands
//   raw         the bytes of MOXTEL_STANDIN_REPLY, written unchanged (may be invalid JSON)
//   echo        what the host was given: arguments, variables, working folder, request text
//   silent      nothing (combine with nothing else to exit 0 without a response)
//   sleep:MS    wait MS milliseconds
//   pidfile     write this process's id to standin.pid in MOXTEL_ROOT
//   exit:N      end now with exit code N
//   signal:N    end now by signal N
// MOXTEL_STANDIN_SNAPSHOT names the timeline file; the sample under examples/ by default.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/json/json_parse.hpp"
#include "engine/json/json_value.hpp"
#include "engine/json/json_write.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace {

namespace json = moxtel::engine::json;
namespace platform = moxtel::platform;

struct Host {
    std::vector<std::string> args;
    std::string request_path;
    std::string response_path;
    bool response_existed = false;
};

std::string env_or_empty(const char* name) {
    return platform::read_env(name).value_or(std::string());
}

std::optional<std::int64_t> as_int(const json::Value* v) {
    if (v == nullptr) return std::nullopt;
    if (const auto* u = v->if_uint()) return static_cast<std::int64_t>(*u);
    if (const auto* i = v->if_int()) return *i;
    return std::nullopt;
}

std::string text_member(const json::Value& request, std::string_view key) {
    const json::Value* v = request.member(key);
    return v != nullptr && v->if_string() != nullptr ? *v->if_string() : std::string();
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string failure_reply(std::string_view error) {
    json::Object reply;
    reply.insert_or_assign("ok", false);
    reply.insert_or_assign("error", std::string(error));
    return json::write_compact(reply);
}

std::string message_reply(std::string message) {
    json::Object reply;
    reply.insert_or_assign("ok", true);
    reply.insert_or_assign("message", std::move(message));
    return json::write_compact(reply);
}

std::string snapshot_reply() {
    const std::string path =
        platform::read_env("MOXTEL_STANDIN_SNAPSHOT").value_or(MOXTEL_SAMPLE_TIMELINE);
    auto bytes = platform::read_file(path);
    if (!bytes)
        return failure_reply(
            fmt::format("Stand-in host: cannot read {}: {}", path, bytes.error().text()));
    // The timeline file goes in as it is, the way the script passes Resolve's answer on.
    std::string out = "{\"message\":";
    json::append_compact(out, json::Value("Stand-in host: timeline read from " +
                                          std::filesystem::path(path).filename().string()));
    out += ",\"ok\":true,\"snapshot\":";
    out += *bytes;
    out += '}';
    return out;
}

std::string delivery_reply(std::string_view op, const json::Value& request) {
    std::size_t clips = 0;
    std::int64_t frames = 0;
    if (const json::Value* list = request.member("clips"); list != nullptr && list->if_array()) {
        for (const json::Value& clip : *list->if_array()) {
            ++clips;
            const auto start = as_int(clip.member("start"));
            const auto end = as_int(clip.member("end"));
            if (start && end && *end > *start) frames += *end - *start;
        }
    }
    if (op == "markers")
        return message_reply(fmt::format("Stand-in host: would add or update {} covering {} frames",
                                         plural(clips, "marker", "markers"), frames));
    if (op == "timelines")
        return message_reply(fmt::format("Stand-in host: would create {}, {} frames in all",
                                         plural(clips, "clip timeline", "clip timelines"), frames));
    if (op == "trailer")
        return message_reply(fmt::format("Stand-in host: would assemble a trailer of {}, {} frames",
                                         plural(clips, "clip", "clips"), frames));
    return message_reply(
        fmt::format("Stand-in host: would queue {} of {} frames with preset \"{}\" into {}",
                    plural(clips, "render job", "render jobs"), frames,
                    text_member(request, "preset"), text_member(request, "folder")));
}

std::string answer(const Host& host) {
    auto bytes = platform::read_file(host.request_path);
    if (!bytes)
        return failure_reply("Stand-in host: cannot read the request: " + bytes.error().text());
    auto request = json::parse_value_tree(*bytes);
    if (!request)
        return failure_reply("Stand-in host: unreadable request: " + request.error().text());
    const std::string op = text_member(*request, "op");
    if (op == "snapshot") return snapshot_reply();
    if (op == "seek") {
        const auto frame = as_int(request->member("frame"));
        return message_reply(fmt::format(
            "Stand-in host: would move the playhead of timeline \"{}\" to frame {}",
            text_member(*request, "timeline_id"), frame ? fmt::to_string(*frame) : "?"));
    }
    if (op == "markers" || op == "timelines" || op == "trailer" || op == "render")
        return delivery_reply(op, *request);
    return failure_reply(fmt::format("Stand-in host: unknown op \"{}\"", op));
}

std::string link_target(const char* link) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec);
    return ec ? std::string() : target.string();
}

std::string echo(const Host& host) {
    json::Object reply;
    reply.insert_or_assign("ok", true);
    json::Array args;
    for (const std::string& a : host.args) args.emplace_back(a);
    reply.insert_or_assign("args", std::move(args));
    json::Object env;
    for (const char* name : {"MOXTEL_ROOT", "MOXTEL_REQUEST", "MOXTEL_RESPONSE"})
        env.insert_or_assign(name, env_or_empty(name));
    reply.insert_or_assign("env", std::move(env));
    std::error_code ec;
    reply.insert_or_assign("cwd", std::filesystem::current_path(ec).string());
    reply.insert_or_assign("request",
                           platform::read_file(host.request_path).value_or("<unreadable>"));
    reply.insert_or_assign("response_existed", host.response_existed);
    reply.insert_or_assign("stdout", link_target("/proc/self/fd/1"));
    reply.insert_or_assign("stderr", link_target("/proc/self/fd/2"));
    struct sigaction pipe_action {};
    sigaction(SIGPIPE, nullptr, &pipe_action);
    reply.insert_or_assign("sigpipe_default", pipe_action.sa_handler == SIG_DFL);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    reply.insert_or_assign("sigterm_blocked", sigismember(&blocked, SIGTERM) == 1);
    reply.insert_or_assign("own_process_group", getpgrp() == getpid());
    return json::write_compact(reply);
}

int respond(const Host& host, const std::string& bytes) {
    return platform::write_file(host.response_path, bytes) ? 0 : 3;
}

std::vector<std::string> split_steps(const std::string& mode) {
    std::vector<std::string> steps;
    std::size_t from = 0;
    while (from <= mode.size()) {
        const std::size_t comma = std::min(mode.find(',', from), mode.size());
        if (comma > from) steps.push_back(mode.substr(from, comma - from));
        from = comma + 1;
    }
    if (steps.empty()) steps.emplace_back("reply");
    return steps;
}

int step_number(const std::string& step) {
    return std::atoi(step.substr(step.find(':') + 1).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Host host;
    host.args.assign(argv + 1, argv + argc);
    host.request_path = env_or_empty("MOXTEL_REQUEST");
    host.response_path = env_or_empty("MOXTEL_RESPONSE");
    if (host.request_path.empty() || host.response_path.empty()) return 2;
    struct stat st {};
    host.response_existed = ::stat(host.response_path.c_str(), &st) == 0;

    for (const std::string& step : split_steps(env_or_empty("MOXTEL_STANDIN_MODE"))) {
        if (step == "reply") {
            if (int rc = respond(host, answer(host)); rc != 0) return rc;
        } else if (step == "raw") {
            if (int rc = respond(host, env_or_empty("MOXTEL_STANDIN_REPLY")); rc != 0) return rc;
        } else if (step == "echo") {
            if (int rc = respond(host, echo(host)); rc != 0) return rc;
        } else if (step == "silent") {
        } else if (step.starts_with("sleep:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step_number(step)));
        } else if (step == "pidfile") {
            const std::filesystem::path dir = env_or_empty("MOXTEL_ROOT");
            const std::string pid = std::to_string(::getpid());
            if (!platform::write_file_atomic(dir / "standin.pid", dir / "standin.pid.tmp", pid))
                return 4;
        } else if (step.starts_with("exit:")) {
            return step_number(step);
        } else if (step.starts_with("signal:")) {
            const int sig = step_number(step);
            ::signal(sig, SIG_DFL);
            ::raise(sig);
            return 5;
        } else {
            return 6;
        }
    }
    return 0;
}
