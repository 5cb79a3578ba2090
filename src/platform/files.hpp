// Whole files and folders. Every descriptor is opened close-on-exec and closed before return.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

using VoidResult = tl::expected<void, SystemError>;

// The whole file as bytes.
[[nodiscard]] tl::expected<std::string, SystemError> read_file(const std::filesystem::path& path);

// The whole file as bytes, only when it is a regular file: it is opened without waiting (a
// FIFO without a writer would hold a plain open), and a folder fails with "Is a directory",
// any other kind of file (FIFO, device, socket) with "Invalid argument", before a byte is read.
[[nodiscard]] tl::expected<std::string, SystemError> read_regular_file(
    const std::filesystem::path& path);

// Creates the file or truncates it, then writes all of `bytes`.
[[nodiscard]] VoidResult write_file(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` over `to` in one step, replacing `to` when it exists.
[[nodiscard]] VoidResult rename_file(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// Writes `bytes` to `temporary`, then renames it over `path`, so a reader sees either the old
// file or the whole new one. On failure a temporary already written is left in place.
[[nodiscard]] VoidResult write_file_atomic(const std::filesystem::path& path,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes);

// Writes a file the editor chose, so that a failure never costs the file it replaces: the bytes
// go to a new temporary file beside the target, reach the disk, and are renamed over it. A
// symbolic link is written through to its target; an existing file keeps its permission bits
// (and, where allowed, its owner). An existing target that is a folder fails with "Is a
// directory", any other kind that is not a regular file with "Invalid argument", before
// anything is written. Only when the folder takes no new file but the target exists and can be
// written, the target is written in place. On failure the temporary is removed.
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
