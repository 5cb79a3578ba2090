#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/child_process.hpp"

extern char** environ;

namespace moxtel::platform {

namespace {

ExitStatus decode(int wait_status) {
    if (WIFSIGNALED(wait_status))
        return {ExitStatus::Kind::signaled, static_cast<std::uint32_t>(WTERMSIG(wait_status))};
    return {ExitStatus::Kind::exited, static_cast<std::uint32_t>(WEXITSTATUS(wait_status))};
}

// Whether the child has ended, leaving it unreaped: false while it runs.
tl::expected<bool, SystemError> ended_unreaped(pid_t pid, bool block) {
    for (;;) {
        siginfo_t info{};
        const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0) return info.si_pid != 0;
        if (errno != EINTR) return tl::unexpected(last_system_error());
    }
}

bool names_variable(const char* entry, const std::string& name) {
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// The inherited environment with the launch's variables put in place of same-named ones.
std::vector<std::string> child_environment(const ChildSpec& launch) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const auto& [name, value] : launch.env)
            replaced = replaced || names_variable(*entry, name);
        if (!replaced) env.emplace_back(*entry);
    }
    for (const auto& [name, value] : launch.env) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    bool attr_ready = false;
    bool actions_ready = false;

    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (attr_ready) posix_spawnattr_destroy(&attr);
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    }

    int init() {
        if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
        attr_ready = true;
        if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return rc;
        actions_ready = true;

        // The child must not inherit this thread's blocked signals or ignored dispositions
        // (an ignored SIGPIPE would change how it writes), and gets its own process group so
        // that terminating it also ends whatever it started.
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        if (int rc = posix_spawnattr_setsigmask(&attr, &empty); rc != 0) return rc;
        if (int rc = posix_spawnattr_setsigdefault(&attr, &all); rc != 0) return rc;
        if (int rc = posix_spawnattr_setpgroup(&attr, 0); rc != 0) return rc;
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
        if (int rc = posix_spawnattr_setflags(&attr, flags); rc != 0) return rc;

        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
            if (int rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
                rc != 0)
                return rc;
        // Only the three standard descriptors reach the child, whatever another thread opened
        // without close-on-exec.
        return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
};

}  // namespace

std::string exit_status_text(const ExitStatus& status) {
    if (status.kind == ExitStatus::Kind::signaled) return fmt::format("signal: {}", status.value);
    if ((status.value & 0x80000000u) != 0) return fmt::format("exit code: {:#x}", status.value);
    return fmt::format("exit code: {}", status.value);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

tl::expected<ExitStatus, SystemError> ChildProcess::end_group_and_reap() {
    // The child is a zombie: its id, which is also the group's, cannot have been reused, so
    // this reaches only what the child left behind. None left is fine.
    ::kill(-pid_, SIGKILL);
    int st = 0;
    for (;;) {
        if (::waitpid(pid_, &st, 0) == pid_) {
            status_ = decode(st);
            return *status_;
        }
        if (errno != EINTR) return tl::unexpected(last_system_error());
    }
}

void ChildProcess::release() {
    if (holds_process() && !status_) {
        if (auto ended = ended_unreaped(pid_, false); ended && *ended) (void)end_group_and_reap();
    }
    pid_ = -1;
    status_.reset();
}

tl::expected<std::optional<ExitStatus>, SystemError> ChildProcess::try_wait() {
    if (!holds_process()) return tl::unexpected(system_error(ECHILD));
    if (status_) return status_;
    auto ended = ended_unreaped(pid_, false);
    if (!ended) return tl::unexpected(ended.error());
    if (!*ended) return std::optional<ExitStatus>();
    return end_group_and_reap().map([](ExitStatus st) { return std::optional<ExitStatus>(st); });
}

tl::expected<void, SystemError> ChildProcess::terminate() {
    if (!holds_process()) return tl::unexpected(system_error(ECHILD));
    if (status_) return {};
    // The group first, then the child itself in case it left the group.
    ::kill(-pid_, SIGKILL);
    if (::kill(pid_, SIGKILL) != 0) return tl::unexpected(last_system_error());
    return {};
}

tl::expected<ExitStatus, SystemError> ChildProcess::wait() {
    if (!holds_process()) return tl::unexpected(system_error(ECHILD));
    if (status_) return *status_;
    auto ended = ended_unreaped(pid_, true);
    if (!ended) return tl::unexpected(ended.error());
    return end_group_and_reap();
}

tl::expected<ChildProcess, SystemError> start_child(const ChildSpec& launch) {
    SpawnSetup setup;
    if (int rc = setup.init(); rc != 0) return tl::unexpected(system_error(rc));

    std::vector<std::string> argv_texts;
    argv_texts.reserve(launch.args.size() + 1);
    argv_texts.push_back(launch.program);
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env_texts = child_environment(launch);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    // A name without a slash is looked up on PATH, as a shell would; anything else is a path.
    const bool search = !launch.program.empty() && launch.program.find('/') == std::string::npos;
    pid_t pid = -1;
    const int rc = search ? posix_spawnp(&pid, launch.program.c_str(), &setup.actions, &setup.attr,
                                         argv.data(), envp.data())
                          : posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attr,
                                        argv.data(), envp.data());
    if (rc != 0) return tl::unexpected(system_error(rc));
    return ChildProcess(pid);
}

}  // namespace moxtel::platform
