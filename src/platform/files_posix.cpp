#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.hpp"

namespace moxtel::platform {

namespace {

// Closes the descriptor on every path out of a function.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now and reports the outcome: a failed close can mean lost data after a write.
    [[nodiscard]] bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool is_dir(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace {

// The rest of an open file; `size` (when known) sizes the text once.
tl::expected<std::string, SystemError> read_all(int fd, off_t size) {
    std::string bytes;
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            return tl::unexpected(last_system_error());
        }
    }
}

}  // namespace

tl::expected<std::string, SystemError> read_file(const std::filesystem::path& path) {
    Descriptor fd(open_retrying(path.c_str(), O_RDONLY));
    if (fd.get() < 0) return tl::unexpected(last_system_error());
    struct stat st {};
    return read_all(fd.get(), ::fstat(fd.get(), &st) == 0 ? st.st_size : 0);
}

namespace {

VoidResult write_whole(const std::filesystem::path& path, std::string_view bytes, bool sync) {
    Descriptor fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (fd.get() < 0) return tl::unexpected(last_system_error());
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            return tl::unexpected(last_system_error());
        }
    }
    if (sync && ::fsync(fd.get()) != 0) return tl::unexpected(last_system_error());
    if (!fd.close()) return tl::unexpected(last_system_error());
    return {};
}

// Makes a rename in the folder durable. Best effort: some file systems refuse it on folders.
void sync_folder(const std::filesystem::path& folder) {
    Descriptor fd(open_retrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

VoidResult write_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_whole(path, bytes, false);
}

VoidResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_system_error());
    return {};
}

VoidResult write_file_atomic(const std::filesystem::path& path,
                             const std::filesystem::path& temporary, std::string_view bytes) {
    // The twin reaches the disk before it replaces the file: after a power cut the path holds
    // the old or the new content, never a torn or empty file.
    if (auto written = write_whole(temporary, bytes, true); !written) return written;
    if (auto renamed = rename_file(temporary, path); !renamed) return renamed;
    sync_folder(path.parent_path());
    return {};
}

VoidResult delete_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return tl::unexpected(last_system_error());
    return {};
}

VoidResult create_folders(const std::filesystem::path& path) {
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    if (errno != ENOENT) {
        // Another creator may have won the race, or the folder was there all along.
        const SystemError error = last_system_error();
        if (is_dir(path)) return {};
        return tl::unexpected(error);
    }
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) return tl::unexpected(system_error(ENOENT));
    if (auto made = create_folders(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const SystemError error = last_system_error();
    if (is_dir(path)) return {};
    return tl::unexpected(error);
}

tl::expected<std::string, SystemError> read_regular_file(const std::filesystem::path& path) {
    Descriptor fd(open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0) return tl::unexpected(last_system_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return tl::unexpected(last_system_error());
    if (S_ISDIR(st.st_mode)) return tl::unexpected(system_error(EISDIR));
    if (!S_ISREG(st.st_mode)) return tl::unexpected(system_error(EINVAL));
    return read_all(fd.get(), st.st_size);
}

}  // namespace moxtel::platform
