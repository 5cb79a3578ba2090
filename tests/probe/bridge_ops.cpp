// The connector, run exactly as the application's worker runs it.
#include <charconv>

#include "bridge/command.hpp"
#include "bridge/worker.hpp"
#include "engine/json/json_parse.hpp"
#include "probe.hpp"

namespace moxtel::probe {

namespace {

// bridge [TIMEOUT_MS]: the request on stdin goes through a worker of its own; the program
// folder is this executable's folder.
std::string bridge_op(const Args& args, std::string_view input) {
    auto request = engine::json::parse_value_tree(input);
    if (!request) return error_line(bridge::describe_json_error(request.error()));

    bridge::BridgeOptions options;
    if (!args.empty()) {
        std::uint64_t ms = 0;
        const std::string& text = args[0];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        // The time-out is kept in nanoseconds: larger values would overflow it.
        constexpr auto max_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max());
        if (ec != std::errc() || end != text.data() + text.size() ||
            ms > static_cast<std::uint64_t>(max_ms.count()))
            return error_line("invalid TIMEOUT_MS: " + text);
        options.command_timeout = std::chrono::milliseconds(ms);
    }

    auto worker = bridge::start_bridge_worker(options);
    if (!worker) return error_line(std::string(bridge::spawn_failure_text));
    if (auto sent = worker->request_sender.send(std::move(*request)); !sent)
        return error_line(sent.error().text());
    std::optional<bridge::BridgeResult> result = worker->result_receiver.recv();
    if (!result) return error_line("the connector's worker ended without a result");
    if (!*result) return error_line(result->error());
    return engine::json::write_compact(**result);
}

constexpr Op ops[] = {
    {"bridge", 0, 1, bridge_op},
};

}  // namespace

std::span<const Op> bridge_ops() {
    return ops;
}

}  // namespace moxtel::probe
