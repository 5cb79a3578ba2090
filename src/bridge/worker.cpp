#include "bridge/worker.hpp"

#include <system_error>
#include <thread>

#include "bridge/command.hpp"

namespace moxtel::bridge {

void run_bridge_worker(Receiver<BridgeRequest> request_receiver, Sender<BridgeResult> result_sender,
                       CancelFlag cancel_flag, const BridgeOptions& options) {
    while (std::optional<BridgeRequest> request = request_receiver.recv()) {
        // Cleared only once a request is in hand: a cancel stored while idle is forgotten.
        cancel_flag->store(false, std::memory_order_relaxed);
        BridgeResult result = run_bridge_command(*request, *cancel_flag, options);
        try {
            // The application may be gone; its result is then dropped.
            (void)result_sender.send(std::move(result));
        } catch (...) {
            // No memory left even to queue the result: it is dropped the same way.
        }
    }
}

tl::expected<BridgeWorker, platform::SystemError> start_bridge_worker(BridgeOptions options) {
    auto [request_sender, request_receiver] = make_channel<BridgeRequest>(1);
    auto [result_sender, result_receiver] = make_unbounded_channel<BridgeResult>();
    auto cancel_flag = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread(
            [](Receiver<BridgeRequest> requests, Sender<BridgeResult> results, CancelFlag flag,
               BridgeOptions opts) {
                // An exception leaving a thread would end the program. Should one ever get
                // past the command's own guard, the worker ends instead: its channel ends are
                // dropped and the application sees the connector closed.
                try {
                    run_bridge_worker(std::move(requests), std::move(results), std::move(flag),
                                      opts);
                } catch (...) {
                }
            },
            std::move(request_receiver), std::move(result_sender), cancel_flag, std::move(options))
            .detach();
    } catch (const std::system_error& e) {
        return tl::unexpected(platform::system_error(e.code().value()));
    }
    return BridgeWorker{std::move(request_sender), std::move(result_receiver),
                        std::move(cancel_flag)};
}

}  // namespace moxtel::bridge
