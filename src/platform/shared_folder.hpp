// The one rule for folders that other users share. In a folder that everyone may write to and
// whose sticky bit is set (as /tmp), an entry (file, link or folder) is used only when it
// belongs to this user or to the folder's owner: anyone else's could send the program's reads
// and writes where that user chose, hand it that user's content, or take its work. It is the
// kernel's fs.protected_symlinks and fs.protected_regular=2, kept whatever the system's
// settings, and extended to folders and to reads. Everywhere else nothing is refused for its
// owner: in a folder a team shares, another member's files and folders are used as they are,
// and the system's own permissions speak.
#pragma once

#include <filesystem>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

// Which entries the rule covers.
enum class Guard {
    // Links only, as the kernel guards them: files the editor chose in a dialog, fonts.
    links,
    // Every entry, link, file or folder: the names the program uses in its own folder.
    every_entry,
};

// The refusal: "{name} belongs to another user and is not followed", `name` the entry's file
// name.
[[nodiscard]] SystemError foreign_entry(std::string_view name);

// Whether the error is such a refusal.
[[nodiscard]] bool is_foreign_entry_refusal(const SystemError& error);

// open(2) of the path, close-on-exec and retried when interrupted. Links in its last part are
// followed one at a time, each checked against its own folder, and the entry opened is never a
// link; with Guard::every_entry the entry is checked before it is opened and again on the open
// descriptor. A file that no open reads (a socket, a FIFO without the other end under
// O_NONBLOCK) fails with "not a regular file". The caller closes the descriptor.
[[nodiscard]] tl::expected<int, SystemError> open_guarded(const std::filesystem::path& path,
                                                          int flags, unsigned mode, Guard guard);

// Whether the entry the path names may be used (Guard::every_entry); nothing there is fine.
[[nodiscard]] tl::expected<void, SystemError> check_entry(const std::filesystem::path& path);

// A folder for the program's own files (runtime): made, with every missing parent, as 0775 less
// the umask, so that a team keeps its group's write but no one else may write; an existing
// folder is fine under the rule, whoever owns it. One of this user's own that everyone may
// write without the sticky bit loses that write, unless it is reached through the user's own
// link (a folder the user chose, such as a RAM folder, stays as it is).
[[nodiscard]] tl::expected<void, SystemError> create_guarded_folder(
    const std::filesystem::path& path);

}  // namespace moxtel::platform
