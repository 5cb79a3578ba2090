// The connector's background worker: one thread, one command at a time.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include <tl/expected.hpp>

#include "bridge/channel.hpp"
#include "bridge/types.hpp"
#include "platform/system_error.hpp"

namespace moxtel::bridge {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What the application keeps of the connector.
struct BridgeWorker {
    // Capacity 1. Dropping it ends the worker once it is waiting for a request.
    Sender<BridgeRequest> request_sender;
    // Unbounded; polled without waiting.
    Receiver<BridgeResult> result_receiver;
    // Storing true cancels the command in flight at the worker's next poll.
    CancelFlag cancel_flag;
};

// Reported when no thread could be started for the worker.
inline constexpr std::string_view spawn_failure_text = "failed to spawn thread";

// Creates the two channels and the flag, starts the worker thread and lets go of it: the
// thread is detached and never joined.
[[nodiscard]] tl::expected<BridgeWorker, platform::SystemError> start_bridge_worker(
    BridgeOptions options = {});

// The worker thread's body: waits for a request, clears the cancel flag, runs the command and
// sends its result, until the request channel is closed.
void run_bridge_worker(Receiver<BridgeRequest> request_receiver, Sender<BridgeResult> result_sender,
                       CancelFlag cancel_flag, const BridgeOptions& options);

}  // namespace moxtel::bridge
