#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/files_internal_posix.hpp"
#include "platform/shared_folder.hpp"

namespace moxtel::platform {

namespace fs = std::filesystem;

namespace {

constexpr int link_limit = 40;
constexpr std::string_view refusal_tail = " belongs to another user and is not followed";

// The text of the link `name` in the open folder.
tl::expected<fs::path, SystemError> read_link_at(int folder, const std::string& name,
                                                 off_t size_hint) {
    std::string target(static_cast<std::size_t>(std::max<off_t>(size_hint, 255)) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n < 0) return tl::unexpected(last_system_error());
        // readlink does not say whether the buffer was large enough: grow until it was.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return fs::path(target);
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

bool may_use(const struct stat& entry, const struct stat& folder) {
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & shared) != shared) return true;
    return entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

SystemError foreign_entry(std::string_view name) {
    return refusal(EACCES, fmt::format("{}{}", name, refusal_tail));
}

bool is_foreign_entry_refusal(const SystemError& error) {
    return error.own_words && error.message.ends_with(refusal_tail);
}

SystemError not_regular(int code) {
    return refusal(code, std::string(not_regular_file_text));
}

tl::expected<FoundEntry, SystemError> find_entry(const fs::path& path, Guard guard) {
    fs::path at = path;
    bool through_link = false;
    for (int hop = 0; hop <= link_limit; ++hop) {
        // "folder/" names the folder.
        if (!at.has_filename()) at = at.parent_path();
        if (!at.has_filename()) return tl::unexpected(system_error(EINVAL));
        const fs::path parent = at.parent_path();
        FoundEntry entry;
        entry.folder =
            Descriptor(open_retrying(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY));
        if (entry.folder.get() < 0 || ::fstat(entry.folder.get(), &entry.folder_status) != 0)
            return tl::unexpected(last_system_error());
        entry.name = at.filename().native();
        struct stat st {};
        if (::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return tl::unexpected(last_system_error());
        } else if (S_ISLNK(st.st_mode)) {
            // In a shared folder no one but the link's owner and the folder's can change the
            // link once it has passed: what is checked here is what is read next.
            if (!may_use(st, entry.folder_status)) return tl::unexpected(foreign_entry(entry.name));
            auto target = read_link_at(entry.folder.get(), entry.name, st.st_size);
            if (!target) return tl::unexpected(target.error());
            at = target->is_absolute() ? *target : parent / *target;
            through_link = true;
            continue;
        } else {
            if (guard == Guard::every_entry && !may_use(st, entry.folder_status))
                return tl::unexpected(foreign_entry(entry.name));
            entry.status = st;
        }
        entry.path = at;
        entry.through_link = through_link;
        return entry;
    }
    return tl::unexpected(system_error(ELOOP));
}

tl::expected<int, SystemError> open_guarded(const fs::path& path, int flags, unsigned mode,
                                            Guard guard) {
    for (int attempt = 0; attempt < link_limit; ++attempt) {
        auto entry = find_entry(path, guard);
        if (!entry) return tl::unexpected(entry.error());
        const int folder = entry->folder.get();
        const char* name = entry->name.c_str();
        // Never through a link: what was checked is what is opened.
        Descriptor fd(
            open_at_retrying(folder, name, flags | O_NOFOLLOW, static_cast<mode_t>(mode)));
        if (fd.get() < 0) {
            const SystemError error = last_system_error();
            // It became a link after it was looked at: look again.
            if (error.code == ELOOP) continue;
            // "No such device or address" would tell the editor nothing.
            if (error.code == ENXIO) return tl::unexpected(not_regular(ENXIO));
            // With O_CREAT the kernel may refuse another user's file itself
            // (fs.protected_regular): "Permission denied" would not say why.
            struct stat st {};
            if (error.code == EACCES && guard == Guard::every_entry &&
                ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !may_use(st, entry->folder_status))
                return tl::unexpected(foreign_entry(entry->name));
            return tl::unexpected(error);
        }
        if (guard == Guard::every_entry) {
            // What was opened may have been put there after the look: the descriptor decides.
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0) return tl::unexpected(last_system_error());
            if (!may_use(st, entry->folder_status))
                return tl::unexpected(foreign_entry(entry->name));
        }
        return fd.release();
    }
    return tl::unexpected(system_error(ELOOP));
}

tl::expected<void, SystemError> check_entry(const fs::path& path) {
    auto entry = find_entry(path, Guard::every_entry);
    if (!entry) return tl::unexpected(entry.error());
    return {};
}

tl::expected<void, SystemError> create_guarded_folder(const fs::path& path) {
    bool parents_made = false;
    for (int attempt = 0; attempt < link_limit; ++attempt) {
        auto entry = find_entry(path, Guard::every_entry);
        if (!entry) {
            if (entry.error().code != ENOENT || parents_made) return tl::unexpected(entry.error());
            parents_made = true;
            if (auto made = create_folders(path.parent_path()); !made) return made;
            continue;
        }
        const int folder = entry->folder.get();
        const char* name = entry->name.c_str();
        if (!entry->status) {
            // Another creator may win the race: what stands there is looked at again.
            if (::mkdirat(folder, name, 0775) != 0 && errno != EEXIST)
                return tl::unexpected(last_system_error());
            continue;
        }
        if (!S_ISDIR(entry->status->st_mode)) return tl::unexpected(system_error(EEXIST));
        Descriptor opened(open_at_retrying(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (opened.get() < 0) {
            // It became a link or a file after it was looked at: look again.
            if (errno == ELOOP || errno == ENOTDIR) continue;
            return tl::unexpected(last_system_error());
        }
        struct stat st {};
        if (::fstat(opened.get(), &st) != 0) return tl::unexpected(last_system_error());
        if (!may_use(st, entry->folder_status)) return tl::unexpected(foreign_entry(entry->name));
        // Without the sticky bit anyone could replace the request and plant replies in it. With
        // it the rule guards every entry, and taking the write away would turn entries another
        // user put there into ones of a folder no one else may write. Best effort: a file
        // system that keeps no modes refuses, and the folder is used as it is.
        if (!entry->through_link && st.st_uid == ::geteuid() &&
            (st.st_mode & (S_IWOTH | S_ISVTX)) == S_IWOTH)
            (void)::fchmod(opened.get(), st.st_mode & 07777 & ~S_IWOTH);
        return {};
    }
    return tl::unexpected(system_error(ELOOP));
}

}  // namespace moxtel::platform
