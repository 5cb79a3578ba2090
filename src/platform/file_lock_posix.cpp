#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.hpp"

namespace moxtel::platform {

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);
}

tl::expected<LockFile, SystemError> open_lock_file(const std::filesystem::path& path) {
    // Close-on-exec, or a started child would hold the lock after this process ends.
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) return LockFile(fd);
        if (errno != EINTR) return tl::unexpected(last_system_error());
    }
}

bool try_lock_exclusive(LockFile& file) {
    // flock belongs to the open file, not the process: a second open of the same file in this
    // process is refused too, and closing some other descriptor of the file does not unlock.
    return ::flock(file.descriptor(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace moxtel::platform
