#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/shared_folder.hpp"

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
    // Close-on-exec, or a started child would hold the lock after this process ends. Under the
    // shared-folder rule, as another user's file taken as the lock would let that user end
    // every start; without waiting, as a FIFO in its place would hold the start.
    auto opened = open_guarded(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666, Guard::every_entry);
    if (!opened) return tl::unexpected(opened.error());
    LockFile file(*opened);
    struct stat st {};
    if (::fstat(file.descriptor(), &st) != 0) return tl::unexpected(last_system_error());
    if (!S_ISREG(st.st_mode))
        return tl::unexpected(refusal(EINVAL, std::string(not_regular_file_text)));
    return file;
}

bool try_lock_exclusive(LockFile& file) {
    // flock belongs to the open file, not the process: a second open of the same file in this
    // process is refused too, and closing some other descriptor of the file does not unlock.
    return ::flock(file.descriptor(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace moxtel::platform
