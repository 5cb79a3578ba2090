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

// Removes one file (not a folder).
[[nodiscard]] VoidResult delete_file(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
[[nodiscard]] VoidResult create_folders(const std::filesystem::path& path);

}  // namespace moxtel::platform
