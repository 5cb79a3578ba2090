// Child processes: start one with arguments and extra environment variables, watch it without
// blocking, terminate it, wait for it. Standard output and error go to the null device,
// standard input is inherited, and the child starts in the caller's working folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

struct ChildSpec {
    // A path, or a bare name looked up on PATH; used exactly as given.
    std::string program;
    std::vector<std::string> args;
    // Added to this process's environment; each replaces an inherited variable of its name.
    std::vector<std::pair<std::string, std::string>> env;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
    enum class Kind : std::uint8_t { exited, signaled };
    Kind kind = Kind::exited;
    std::uint32_t value = 0;  // the exit code or the signal number

    [[nodiscard]] bool success() const { return kind == Kind::exited && value == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// "exit code: 1"; "exit code: 0x80000000" when bit 31 of the code is set (only where exit
// codes are 32-bit); "signal: 9" for a child ended by a signal.
[[nodiscard]] std::string exit_status_text(const ExitStatus& status);

// One started child, the leader of its own process group. Move-only; a default or moved-from
// handle holds no process, and asking it anything fails with "No child processes" without
// signalling or reaping anything.
//
// Whenever the child is found ended (try_wait, wait, destruction), whatever is still running in
// its process group is killed before the child is reaped: while the child is unreaped its id,
// and so the group's, cannot belong to anyone else. A child still running at destruction is
// left running (it is never killed implicitly).
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The child's process id, or -1 for a handle that holds no process.
    [[nodiscard]] pid_t id() const { return pid_; }

    // Whether the child has ended, without waiting; ends its group and reaps it when it has.
    [[nodiscard]] tl::expected<std::optional<ExitStatus>, SystemError> try_wait();

    // Kills the child and everything it started in its process group. A child already
    // reaped is left alone: its pid may belong to another process by now.
    [[nodiscard]] tl::expected<void, SystemError> terminate();

    // Waits until the child has ended, ends its group and reaps it.
    [[nodiscard]] tl::expected<ExitStatus, SystemError> wait();

  private:
    // Only start_child makes a handle of a process id: any other id could name a process that
    // is not this program's child, or one that another handle owns.
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    friend tl::expected<ChildProcess, SystemError> start_child(const ChildSpec& launch);

    [[nodiscard]] bool holds_process() const { return pid_ > 0; }
    // After waitid found the child ended (and left it unreaped): ends the group and reaps.
    tl::expected<ExitStatus, SystemError> end_group_and_reap();
    void release();

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

[[nodiscard]] tl::expected<ChildProcess, SystemError> start_child(const ChildSpec& launch);

}  // namespace moxtel::platform
