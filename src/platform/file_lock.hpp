// The single-instance lock: an exclusive, non-blocking lock on an open file, held for as long
// as the file stays open.
#pragma once

#include <filesystem>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

// An open lock file. Closing it (destruction) releases any lock taken on it.
class LockFile {
  public:
    explicit LockFile(int fd) : fd_(fd) {}
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    [[nodiscard]] int descriptor() const { return fd_; }

  private:
    int fd_ = -1;
};

// Opens the file for writing, creating it empty when absent and never truncating it. Only a
// regular file is taken ("not a regular file"), under the shared-folder rule for every entry
// (shared_folder.hpp): this user's own links are followed.
[[nodiscard]] tl::expected<LockFile, SystemError> open_lock_file(const std::filesystem::path& path);

// Takes the exclusive lock without waiting; false when another opener holds it or the lock
// call fails for any other reason.
[[nodiscard]] bool try_lock_exclusive(LockFile& file);

}  // namespace moxtel::platform
