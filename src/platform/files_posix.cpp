#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files.hpp"
#include "platform/files_internal_posix.hpp"

namespace moxtel::platform {

namespace {

namespace fs = std::filesystem;

bool is_dir(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The rest of an open file; `size` (when known) sizes the text once.
tl::expected<std::string, SystemError> read_all(int fd, off_t size,
                                                std::uint64_t limit = no_size_limit) {
    std::string bytes;
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
            // A file that grows while it is read is bound all the same.
            if (bytes.size() > limit) return tl::unexpected(system_error(EFBIG));
        } else if (n == 0) {
            return bytes;
        } else if (errno != EINTR) {
            return tl::unexpected(last_system_error());
        }
    }
}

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
void sync_folder(const fs::path& folder) {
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
int open_private(const fs::path& temporary) {
    return open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
}

// The owner and bits a written file ends with.
struct Identity {
    // The file whose owner it takes where allowed, or else at least its group; none: the
    // writer's.
    const struct stat* owner_of = nullptr;
    mode_t bits = 0;
};

// A temporary being written, and whether it has the name the caller chose.
struct Temporary {
    Descriptor fd;
    fs::path path;
    bool chosen_name = false;
};

constexpr int temporary_attempts = 100;

// A hidden name beside the target that differs on every call: ".{start of name}.{hex}.tmp".
fs::path temporary_beside(const fs::path& target, int attempt) {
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

// Also where the folder takes no new file but the target could be written: written in place,
// a failure part-way would leave it torn.
tl::expected<Temporary, SystemError> create_hidden_beside(const fs::path& target) {
    for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
        Temporary temporary{Descriptor(), temporary_beside(target, attempt), false};
        temporary.fd = Descriptor(open_private(temporary.path));
        if (temporary.fd.get() >= 0) return temporary;
        if (errno != EEXIST) return tl::unexpected(last_system_error());
    }
    return tl::unexpected(system_error(EEXIST));
}

// The chosen name, made anew: a file of this user's own left there by an earlier failed save
// is removed, never reused, as its bits may be wider than the target's and someone may still
// hold it open. Whatever else has the name is left alone, and a hidden name is taken.
tl::expected<Temporary, SystemError> create_named_or_hidden(const fs::path& chosen,
                                                            const fs::path& target) {
    struct stat st {};
    const bool taken = ::lstat(chosen.c_str(), &st) == 0;
    if (!taken || (S_ISREG(st.st_mode) && st.st_uid == ::geteuid())) {
        if (!taken || ::unlink(chosen.c_str()) == 0 || errno == ENOENT) {
            Temporary temporary{Descriptor(open_private(chosen)), chosen, true};
            if (temporary.fd.get() >= 0) return temporary;
            if (errno != EEXIST) return tl::unexpected(last_system_error());
        }
    }
    return create_hidden_beside(target);
}

// Writes the temporary whole, gives it its owner and bits (after the owner, since a change of
// owner clears set-id bits), puts it on the disk and renames it over the target: after a power
// cut the target holds the old or the new content, never a torn or empty file.
VoidResult fill_and_rename(Temporary& temporary, std::string_view bytes, const Identity& identity,
                           const fs::path& target, FailedTemporary failed) {
    VoidResult written = write_all(temporary.fd.get(), bytes);
    if (written) {
        if (const struct stat* from = identity.owner_of; from != nullptr) {
            if (::fchown(temporary.fd.get(), from->st_uid, from->st_gid) != 0)
                (void)::fchown(temporary.fd.get(), static_cast<uid_t>(-1), from->st_gid);
        }
        (void)::fchmod(temporary.fd.get(), identity.bits);
        written = sync_and_close(temporary.fd, true);
    }
    if (written) written = rename_file(temporary.path, target);
    if (!written) {
        if (!temporary.chosen_name || failed == FailedTemporary::removed)
            (void)::unlink(temporary.path.c_str());
        return written;
    }
    sync_folder(target.parent_path());
    return {};
}

// What replace_file refuses to replace. A FIFO or a device is not replaced by a file, and a
// FIFO without reader would hold the window; a file the editor made read-only stays as it is.
VoidResult check_replaceable(const FoundEntry& target) {
    if (!target.status) return {};
    if (S_ISDIR(target.status->st_mode)) return tl::unexpected(system_error(EISDIR));
    if (!S_ISREG(target.status->st_mode)) return tl::unexpected(system_error(EINVAL));
    if (::faccessat(target.folder.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0)
        return tl::unexpected(last_system_error());
    return {};
}

// Whether the file passes its owner and bits on to the one that replaces it: a regular file
// with no other name, since another name of it may be a program.
bool passes_bits_on(const std::optional<struct stat>& status) {
    return status && S_ISREG(status->st_mode) && status->st_nlink == 1;
}

}  // namespace

tl::expected<std::string, SystemError> read_file(const fs::path& path) {
    Descriptor fd(open_retrying(path.c_str(), O_RDONLY));
    if (fd.get() < 0) return tl::unexpected(last_system_error());
    struct stat st {};
    return read_all(fd.get(), ::fstat(fd.get(), &st) == 0 ? st.st_size : 0);
}

tl::expected<std::string, SystemError> read_regular_file(const fs::path& path, Guard guard,
                                                         std::uint64_t size_limit) {
    auto opened = open_guarded(path, O_RDONLY | O_NONBLOCK, 0, guard);
    if (!opened) return tl::unexpected(opened.error());
    Descriptor fd(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return tl::unexpected(last_system_error());
    // "Invalid argument" or "Is a directory" would tell the editor nothing.
    if (!S_ISREG(st.st_mode))
        return tl::unexpected(not_regular(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    if (static_cast<std::uint64_t>(st.st_size) > size_limit)
        return tl::unexpected(system_error(EFBIG));
    return read_all(fd.get(), st.st_size, size_limit);
}

unsigned new_file_bits() {
    return 0666 & ~creation_mask();
}

VoidResult write_file(const fs::path& path, std::string_view bytes, Guard guard) {
    // Emptied only once the rule has passed the open file.
    auto opened = open_guarded(path, O_WRONLY | O_CREAT, 0666, guard);
    if (!opened) return tl::unexpected(opened.error());
    Descriptor fd(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return tl::unexpected(last_system_error());
    if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        return tl::unexpected(last_system_error());
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    return sync_and_close(fd, false);
}

VoidResult write_new_file(const fs::path& path, std::string_view bytes, unsigned bits) {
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

VoidResult rename_file(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_system_error());
    return {};
}

std::optional<unsigned> data_bits(const fs::path& path) {
    auto entry = find_entry(path, Guard::every_entry);
    if (!entry || !passes_bits_on(entry->status)) return std::nullopt;
    return static_cast<unsigned>(entry->status->st_mode & 0666);
}

VoidResult write_file_atomic(const fs::path& path, const fs::path& temporary,
                             std::string_view bytes, const AtomicWrite& how) {
    auto target = find_entry(path, Guard::every_entry);
    if (!target) return tl::unexpected(target.error());
    // A session is data: never a set-id, sticky or execute bit.
    Identity identity{nullptr, static_cast<mode_t>(new_file_bits())};
    if (how.bits) {
        identity.bits = static_cast<mode_t>(*how.bits & 0666);
    } else if (passes_bits_on(target->status)) {
        identity = {&*target->status, static_cast<mode_t>(target->status->st_mode & 0666)};
    }
    // A link (to a synced folder, say) stays a link: its target is replaced instead.
    if (target->through_link) {
        if (auto replaceable = check_replaceable(*target); !replaceable) return replaceable;
        auto hidden = create_hidden_beside(target->path);
        if (!hidden) return tl::unexpected(hidden.error());
        return fill_and_rename(*hidden, bytes, identity, target->path, FailedTemporary::removed);
    }
    auto made = create_named_or_hidden(temporary, path);
    if (!made) return tl::unexpected(made.error());
    return fill_and_rename(*made, bytes, identity, path, how.failed_temporary);
}

VoidResult replace_file(const fs::path& path, std::string_view bytes,
                        std::optional<unsigned> bits) {
    auto target = find_entry(path, Guard::links);
    if (!target) return tl::unexpected(target.error());
    if (auto replaceable = check_replaceable(*target); !replaceable) return replaceable;
    Identity identity{nullptr, static_cast<mode_t>(new_file_bits())};
    if (target->status) identity = {&*target->status, target->status->st_mode & 07777};
    if (bits) identity.bits = static_cast<mode_t>(*bits & 07777);
    auto hidden = create_hidden_beside(target->path);
    if (!hidden) return tl::unexpected(hidden.error());
    return fill_and_rename(*hidden, bytes, identity, target->path, FailedTemporary::removed);
}

VoidResult rename_no_replace(const fs::path& from, const fs::path& to) {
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

bool is_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

VoidResult delete_file(const fs::path& path, Guard guard) {
    if (guard == Guard::links) {
        // Nothing is followed: the link itself goes.
        if (::unlink(path.c_str()) != 0) return tl::unexpected(last_system_error());
        return {};
    }
    const fs::path parent = path.parent_path();
    Descriptor folder(open_retrying(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY));
    struct stat folder_status {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folder_status) != 0)
        return tl::unexpected(last_system_error());
    const std::string name = path.filename().native();
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !may_use(st, folder_status))
        return tl::unexpected(foreign_entry(name));
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return tl::unexpected(last_system_error());
    return {};
}

VoidResult create_folders(const fs::path& path) {
    if (path.empty()) return {};
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    if (errno != ENOENT) {
        // Another creator may have won the race, or the folder was there all along.
        const SystemError error = last_system_error();
        if (is_dir(path)) return {};
        return tl::unexpected(error);
    }
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) return tl::unexpected(system_error(ENOENT));
    if (auto made = create_folders(parent); !made) return made;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    const SystemError error = last_system_error();
    if (is_dir(path)) return {};
    return tl::unexpected(error);
}

}  // namespace moxtel::platform
