// Inside the POSIX file layers only: an owned descriptor, opens that survive signals, and the
// entries a path names under the shared-folder rule (shared_folder.hpp).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "platform/shared_folder.hpp"
#include "platform/system_error.hpp"

namespace moxtel::platform {

// Closes the descriptor on every path out of a function.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Gives the descriptor away: the caller closes it.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    // Closes now and reports the outcome: a failed close can mean lost data after a write.
    [[nodiscard]] bool close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

// openat(2), close-on-exec, retried when interrupted.
inline int open_at_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

inline int open_retrying(const char* path, int flags, mode_t mode = 0) {
    return open_at_retrying(AT_FDCWD, path, flags, mode);
}

// The rule on an entry's and its folder's status: in a folder that everyone may write to and
// whose sticky bit is set, only an entry of this user's or of the folder's owner counts.
[[nodiscard]] bool may_use(const struct stat& entry, const struct stat& folder);

// What a path names once the links in its last part are followed, each one checked by the rule
// against its own folder; with Guard::every_entry the entry reached is checked too.
struct FoundEntry {
    // The folder it is in, open (O_PATH), and that folder's status at the time.
    Descriptor folder;
    struct stat folder_status {};
    // Its name in that folder, and the path that names it with no link in its last part.
    std::string name;
    std::filesystem::path path;
    // Its own status (never a link's); none when nothing has that name.
    std::optional<struct stat> status;
    // Whether the path given was a link.
    bool through_link = false;
};
[[nodiscard]] tl::expected<FoundEntry, SystemError> find_entry(const std::filesystem::path& path,
                                                               Guard guard);

// "not a regular file" with the code a caller may test.
[[nodiscard]] SystemError not_regular(int code);

}  // namespace moxtel::platform
