// Whole files and folders. Every descriptor is opened close-on-exec and closed before return.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

using VoidResult = tl::expected<void, SystemError>;

// Why a file is refused where only a regular file will do.
inline constexpr std::string_view not_regular_file_text = "not a regular file";
// Why a link is not written through (replace_file).
inline constexpr std::string_view foreign_link_text =
    "The link belongs to another user in a shared folder and is not followed";

// The whole file as bytes.
[[nodiscard]] tl::expected<std::string, SystemError> read_file(const std::filesystem::path& path);

// The whole file as bytes, only when it is a regular file: it is opened without waiting (a
// FIFO without a writer would hold a plain open), and any other kind (folder, FIFO, device,
// socket) fails with not_regular_file_text before a byte is read.
[[nodiscard]] tl::expected<std::string, SystemError> read_regular_file(
    const std::filesystem::path& path);

// Creates the file or truncates it, then writes all of `bytes`.
[[nodiscard]] VoidResult write_file(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to` in one step, replacing `to` when it exists.
[[nodiscard]] VoidResult rename_file(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// Writes `bytes` to `temporary`, then renames it over `path`, so a reader sees either the old
// file or the whole new one. The temporary is always made anew (one left by an earlier failure
// is removed first), readable by its owner alone until it is whole; then it takes the bits of
// the file it replaces, or for a new file those a plain create would give (0666 less the
// umask). When `path` is a symbolic link it is written through like replace_file, and the link
// stays. On failure a temporary already written is left in place.
[[nodiscard]] VoidResult write_file_atomic(const std::filesystem::path& path,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes);

// Writes a file the editor chose, so that a failure never costs the file it replaces: the bytes
// go to a new temporary file beside the target, readable by its owner alone until they are all
// in, reach the disk, and are renamed over it. The file is never written in place: a folder that
// takes no new file fails with the system's text. A symbolic link is written through to its
// target, except a link of another user in a folder that everyone may write to and whose
// sticky bit is set (foreign_link_text), unless that user owns the folder: the kernel's own
// rule for following links. An existing file keeps its permission bits (and, where allowed,
// its owner); a new one gets 0666 less the umask. An existing target that is a folder fails
// with "Is a directory", any other kind that is not a regular file with "Invalid argument",
// before anything is written. On failure the temporary is removed.
[[nodiscard]] VoidResult replace_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to` only when nothing is called `to` yet ("File exists" otherwise).
[[nodiscard]] VoidResult rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Whether the path (links followed) is a regular file.
[[nodiscard]] bool is_regular_file(const std::filesystem::path& path);

// Removes one file (not a folder).
[[nodiscard]] VoidResult delete_file(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
[[nodiscard]] VoidResult create_folders(const std::filesystem::path& path);

}  // namespace moxtel::platform
