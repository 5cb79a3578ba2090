// Ways to make file operations fail or wait in tests, also when the tests run as root (who
// passes every permission check): a file size limit, a path near the system's length limit, a
// child process without privileges, and a guard for calls that might wait on a FIFO.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace moxtel::testing_support {

// While it lives, no write may make a file longer than `bytes`: such a write fails with "File
// too large", as a full disk fails a write part-way.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        // The failed write must not end the process.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_limit_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        ::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_limit_{};
    sighandler_t old_handler_ = SIG_DFL;
};

// A folder below `base` whose whole path is exactly `length` bytes long, made of folders of at
// most 200 bytes each: names that fit in it only up to a known length.
inline std::filesystem::path deep_folder(const std::filesystem::path& base, std::size_t length) {
    std::filesystem::path folder = base;
    while (folder.native().size() < length) {
        const std::size_t left = length - folder.native().size() - 1;
        // Never leave a rest too short for one more folder.
        const std::size_t part = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
        folder /= std::string(part, 'd');
    }
    std::filesystem::create_directories(folder);
    return folder;
}

// Runs `call` in a child process as the user `uid` with the group `gid` and the `groups`
// besides, and gives back the text it returned; none when the process could not become that
// user (it takes root, unless it is the caller already). Paths the call uses must be open to
// that user.
inline constexpr int cannot_drop_privileges = 3;
inline constexpr uid_t nobody = 65534;

inline std::optional<std::string> run_as(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                         const std::function<std::string()>& call) {
    if (::geteuid() != 0 && ::geteuid() != uid) return std::nullopt;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::geteuid() == 0 && (::setgroups(groups.size(), groups.data()) != 0 ||
                                 ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(cannot_drop_privileges);
        const std::string text = call();
        const bool written =
            ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannot_drop_privileges) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<the child process failed>";
    return text;
}

// Runs `call` in a child process without privileges: as "nobody" when the tests run as root,
// member of the `groups` besides its own, else as the caller.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& call,
                                                   const std::vector<gid_t>& groups = {}) {
    const uid_t uid = ::geteuid() == 0 ? nobody : ::geteuid();
    return run_as(uid, ::geteuid() == 0 ? nobody : ::getegid(), groups, call);
}

// A socket bound at `path`, which stays when the socket is closed: a file that no open reads.
inline void make_socket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Runs `call`, which must not wait on the FIFO at `fifo`. Should it still run after two
// seconds, the test fails and the FIFO is opened and closed at both ends, so that the call ends.
template <class Call>
auto without_waiting_on(const std::filesystem::path& fifo, Call call) {
    auto running = std::async(std::launch::async, std::move(call));
    if (running.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) {
        ADD_FAILURE() << "waited on the FIFO " << fifo;
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    return running.get();
}

}  // namespace moxtel::testing_support
