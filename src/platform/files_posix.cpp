#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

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

constexpr int link_limit = 40;

SystemError not_regular(int code) {
    return refusal(code, std::string(not_regular_file_text));
}

SystemError link_refused(const std::filesystem::path& link) {
    return refusal(ELOOP,
                   fmt::format("{} is a link and is not followed", link.filename().string()));
}

// As the kernel follows links for a plain open (fs.protected_symlinks): in a folder anyone may
// write to, whose sticky bit keeps each entry its maker's, only a link of the follower's own
// or of the folder's owner counts. Anyone else's could point at the follower's own files.
tl::expected<bool, SystemError> may_follow(const std::filesystem::path& link,
                                           const struct stat& st) {
    if (st.st_uid == ::geteuid()) return true;
    const std::filesystem::path parent = link.parent_path();
    struct stat folder {};
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0)
        return tl::unexpected(last_system_error());
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == st.st_uid;
}

// One step along a link (`st` its own lstat) by the rule above: the path it names, a relative
// target read from the link's folder. Every way through a link in this file takes it.
tl::expected<std::filesystem::path, SystemError> follow_link(const std::filesystem::path& link,
                                                             const struct stat& st) {
    auto allowed = may_follow(link, st);
    if (!allowed) return tl::unexpected(allowed.error());
    if (!*allowed) return tl::unexpected(refusal(EACCES, std::string(foreign_link_text)));
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error) return tl::unexpected(system_error(error.value()));
    return target.is_absolute() ? target : link.parent_path() / target;
}

// The file a path finally names: links in its last part followed, a path that does not exist
// yet naming itself.
tl::expected<std::filesystem::path, SystemError> final_target(std::filesystem::path path) {
    for (int i = 0; i < link_limit; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return tl::unexpected(last_system_error());
        }
        if (!S_ISLNK(st.st_mode)) return path;
        auto next = follow_link(path, st);
        if (!next) return tl::unexpected(next.error());
        path = std::move(*next);
    }
    return tl::unexpected(system_error(ELOOP));
}

}  // namespace

bool is_foreign_link_refusal(const SystemError& error) {
    return error.own_words && error.message == foreign_link_text;
}

tl::expected<int, SystemError> open_file(const std::filesystem::path& path, int flags,
                                         unsigned mode, Links links) {
    // Each link is opened as itself: the kernel never follows one on its own, so what is
    // checked is what is opened.
    std::filesystem::path at = path;
    for (int i = 0; i < link_limit; ++i) {
        const int fd = open_retrying(at.c_str(), flags | O_NOFOLLOW, static_cast<mode_t>(mode));
        if (fd >= 0) return fd;
        const SystemError error = last_system_error();
        // "No such device or address" would tell the editor nothing.
        if (error.code == ENXIO) return tl::unexpected(not_regular(ENXIO));
        // A link fails with "Too many levels of symbolic links", or with O_CREAT in a shared
        // folder where the kernel guards links itself, "Permission denied".
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return tl::unexpected(error);
        if (links == Links::refuse) return tl::unexpected(link_refused(at));
        auto next = follow_link(at, st);
        if (!next) return tl::unexpected(next.error());
        at = std::move(*next);
    }
    return tl::unexpected(system_error(ELOOP));
}

namespace {

VoidResult write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            return tl::unexpected(last_system_error());
        }
    }
    return {};
}

// Syncs when asked and closes: a failed close can mean lost data.
VoidResult sync_and_close(Descriptor& fd, bool sync) {
    if (sync && ::fsync(fd.get()) != 0) return tl::unexpected(last_system_error());
    if (!fd.close()) return tl::unexpected(last_system_error());
    return {};
}

// Makes a rename in the folder durable. Best effort: some file systems refuse it on folders.
void sync_folder(const std::filesystem::path& folder) {
    Descriptor fd(open_retrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

// The process's file creation mask. umask() reads it only by setting it, and a file another
// thread created in that moment would get the wrong bits: the kernel's report comes first.
mode_t creation_mask() {
    Descriptor fd(open_retrying("/proc/self/status", O_RDONLY));
    if (fd.get() >= 0) {
        if (auto status = read_all(fd.get(), 0)) {
            const std::size_t at = status->find("\nUmask:");
            if (at != std::string::npos) {
                const char* digits = status->c_str() + at + 7;
                char* end = nullptr;
                const unsigned long mask = std::strtoul(digits, &end, 8);
                if (end != digits) return static_cast<mode_t>(mask & 0777);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A new temporary that no one else can open while it is written: a reader who got in before
// its bits were narrowed would keep reading whatever went into it later.
int open_private(const std::filesystem::path& temporary) {
    return open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
}

// Writes the temporary whole, then gives it the owner of the file it replaces where allowed,
// and `bits`, or else the bits of that file, or for a new file those a plain create gives;
// then to disk.
VoidResult fill_temporary(Descriptor& fd, std::string_view bytes, const struct stat* replaced,
                          std::optional<unsigned> bits) {
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (replaced != nullptr) {
        // Best effort: the owner only with the right to change it, else at least the group
        // where the writer belongs to it; the bits after it, since a change of owner clears
        // set-id bits.
        if (::fchown(fd.get(), replaced->st_uid, replaced->st_gid) != 0)
            (void)::fchown(fd.get(), static_cast<uid_t>(-1), replaced->st_gid);
    }
    const mode_t mode = bits                  ? static_cast<mode_t>(*bits & 07777)
                        : replaced != nullptr ? replaced->st_mode & 07777
                                              : static_cast<mode_t>(new_file_bits());
    (void)::fchmod(fd.get(), mode);
    return sync_and_close(fd, true);
}

constexpr int temporary_attempts = 100;

// The twin made anew. One left by an earlier failed save is removed, never reused: its bits
// may be wider than the target's, and someone may still hold it open.
tl::expected<int, SystemError> create_twin(const std::filesystem::path& twin) {
    for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
        const int fd = open_private(twin);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return tl::unexpected(last_system_error());
        // A folder in its place fails here ("Is a directory") and is never removed.
        if (::unlink(twin.c_str()) != 0 && errno != ENOENT)
            return tl::unexpected(last_system_error());
    }
    return tl::unexpected(system_error(EEXIST));
}

}  // namespace

unsigned new_file_bits() {
    return 0666 & ~creation_mask();
}

VoidResult write_file(const std::filesystem::path& path, std::string_view bytes, Links links) {
    auto opened = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, links);
    if (!opened) return tl::unexpected(opened.error());
    Descriptor fd(*opened);
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    return sync_and_close(fd, false);
}

VoidResult write_new_file(const std::filesystem::path& path, std::string_view bytes,
                          unsigned bits) {
    // O_EXCL: a link in its place counts as a file and is never followed.
    Descriptor fd(open_private(path));
    if (fd.get() < 0) return tl::unexpected(last_system_error());
    VoidResult written = write_all(fd.get(), bytes);
    if (written && ::fchmod(fd.get(), static_cast<mode_t>(bits & 07777)) != 0)
        written = tl::unexpected(last_system_error());
    if (written) written = sync_and_close(fd, true);
    if (!written) (void)::unlink(path.c_str());
    return written;
}

VoidResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_system_error());
    return {};
}

VoidResult write_file_atomic(const std::filesystem::path& path,
                             const std::filesystem::path& temporary, std::string_view bytes,
                             const AtomicWrite& how) {
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    // A link (to a synced folder, say) stays a link: its target is replaced instead.
    if (exists && S_ISLNK(st.st_mode)) return replace_file(path, bytes, how.bits);
    auto twin = create_twin(temporary);
    if (!twin) return tl::unexpected(twin.error());
    Descriptor fd(*twin);
    // The twin reaches the disk before it replaces the file: after a power cut the path holds
    // the old or the new content, never a torn or empty file.
    const bool keeps_bits = exists && S_ISREG(st.st_mode);
    auto written = fill_temporary(fd, bytes, keeps_bits ? &st : nullptr, how.bits);
    if (written) written = rename_file(temporary, path);
    if (!written) {
        if (!how.keep_failed_temporary) (void)::unlink(temporary.c_str());
        return written;
    }
    sync_folder(path.parent_path());
    return {};
}

std::optional<unsigned> permission_bits(const std::filesystem::path& path) {
    auto target = final_target(path);
    struct stat st {};
    if (!target || ::stat(target->c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

namespace {

// A hidden name beside the target that differs on every call: ".{start of name}.{hex}.tmp".
std::filesystem::path temporary_beside(const std::filesystem::path& target, int attempt) {
    std::string base = target.filename().native();
    std::size_t cut = std::min<std::size_t>(base.size(), 32);
    // Cut between characters, not inside one.
    while (cut > 0 && cut < base.size() && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        --cut;
    base.resize(cut);
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mix = (ticks * 0x9E3779B97F4A7C15ull) ^
                              (static_cast<std::uint64_t>(::getpid()) << 24) ^
                              static_cast<std::uint64_t>(attempt);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(mix));
    return target.parent_path() / ("." + base + "." + std::string(hex, 12) + ".tmp");
}

}  // namespace

VoidResult replace_file(const std::filesystem::path& path, std::string_view bytes,
                        std::optional<unsigned> bits) {
    auto target = final_target(path);
    if (!target) return tl::unexpected(target.error());

    struct stat st {};
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return tl::unexpected(system_error(EISDIR));
        // A FIFO or a device is not replaced by a file, and a FIFO without reader would hold
        // the window.
        if (!S_ISREG(st.st_mode)) return tl::unexpected(system_error(EINVAL));
        // A file the editor made read-only stays as it is.
        if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0)
            return tl::unexpected(last_system_error());
    }

    std::filesystem::path temporary;
    int opened = -1;
    for (int attempt = 0; attempt < temporary_attempts && opened < 0; ++attempt) {
        temporary = temporary_beside(*target, attempt);
        opened = open_private(temporary);
        if (opened < 0 && errno != EEXIST) break;
    }
    // Also where the folder takes no new file but the target could be written: written in
    // place, a failure part-way would leave it torn.
    if (opened < 0) return tl::unexpected(last_system_error());

    Descriptor fd(opened);
    auto written = fill_temporary(fd, bytes, exists ? &st : nullptr, bits);
    if (written) written = rename_file(temporary, *target);
    if (!written) {
        (void)::unlink(temporary.c_str());
        return written;
    }
    sync_folder(target->parent_path());
    return {};
}

VoidResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return tl::unexpected(last_system_error());
    // A file system without that flag: a second name (which is never replaced), then the first
    // one removed.
    if (::link(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_system_error());
    if (::unlink(from.c_str()) != 0) {
        const SystemError error = last_system_error();
        (void)::unlink(to.c_str());
        return tl::unexpected(error);
    }
    return {};
}

bool is_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

VoidResult create_own_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == ENOENT) {
            if (auto made = create_folders(path.parent_path()); !made) return made;
            if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
                return tl::unexpected(last_system_error());
        } else if (errno != EEXIST) {
            return tl::unexpected(last_system_error());
        }
    }
    // Whatever stood there already may be another user's way elsewhere.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_system_error());
    if (S_ISLNK(st.st_mode)) return tl::unexpected(link_refused(path));
    if (!S_ISDIR(st.st_mode)) return tl::unexpected(system_error(EEXIST));
    if (st.st_uid != ::geteuid())
        return tl::unexpected(
            refusal(EPERM, fmt::format("{} belongs to another user and is not followed",
                                       path.filename().string())));
    return {};
}

tl::expected<std::string, SystemError> read_regular_file(const std::filesystem::path& path,
                                                         Links links) {
    auto opened = open_file(path, O_RDONLY | O_NONBLOCK, 0, links);
    if (!opened) return tl::unexpected(opened.error());
    Descriptor fd(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return tl::unexpected(last_system_error());
    // "Invalid argument" or "Is a directory" would tell the editor nothing.
    if (!S_ISREG(st.st_mode))
        return tl::unexpected(not_regular(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    return read_all(fd.get(), st.st_size);
}

}  // namespace moxtel::platform
