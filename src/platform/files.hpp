// Whole files and folders. Every descriptor is opened close-on-exec and closed before return.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/shared_folder.hpp"
#include "platform/system_error.hpp"

namespace moxtel::platform {

using VoidResult = tl::expected<void, SystemError>;

// No bound on the size of a file that is read.
inline constexpr std::uint64_t no_size_limit = std::numeric_limits<std::uint64_t>::max();

// Why a file is refused where only a regular file will do.
inline constexpr std::string_view not_regular_file_text = "not a regular file";

// The whole file as bytes.
[[nodiscard]] tl::expected<std::string, SystemError> read_file(const std::filesystem::path& path);

// The whole file as bytes, only when it is a regular file: it is opened without waiting (a
// FIFO without a writer would hold a plain open), and any other kind (folder, FIFO, device,
// socket) fails with not_regular_file_text before a byte is read. A file larger than
// `size_limit` fails with "File too large", its size taken before a byte is read and its bytes
// counted while they are. The shared-folder rule covers what `guard` says.
[[nodiscard]] tl::expected<std::string, SystemError> read_regular_file(
    const std::filesystem::path& path, Guard guard = Guard::links,
    std::uint64_t size_limit = no_size_limit);

// Creates the file or empties it, then writes all of `bytes`. The shared-folder rule covers
// what `guard` says; a file it refuses is never emptied.
[[nodiscard]] VoidResult write_file(const std::filesystem::path& path, std::string_view bytes,
                                    Guard guard = Guard::links);

// Creates a file that does not exist yet ("File exists" otherwise; a link in its place counts as
// one and is never followed), readable by its owner alone until all of `bytes` are in and on
// the disk, then given `bits`. On failure nothing is left.
[[nodiscard]] VoidResult write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                        unsigned bits);

// The read and write bits (0666 at most) of the session file the path names, its links
// followed under the shared-folder rule (Guard::every_entry): only a regular file with no other
// name passes its bits on, since another name of it may be a program. None for anything else.
[[nodiscard]] std::optional<unsigned> data_bits(const std::filesystem::path& path);

// The bits a plain create gives a new file: 0666 less the umask.
[[nodiscard]] unsigned new_file_bits();

// Moves `from` over `to` in one step, replacing `to` when it exists.
[[nodiscard]] VoidResult rename_file(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

// What happens to a temporary under the name the caller gave when its rename fails.
enum class FailedTemporary {
    // It stays, so that the bytes are still somewhere.
    kept,
    removed,
};

struct AtomicWrite {
    // The new file's permission bits, of which only read and write count. None: those of the
    // file it replaces, with its owner where allowed, when that file passes its bits on
    // (data_bits); else those a plain create gives (new_file_bits).
    std::optional<unsigned> bits;
    FailedTemporary failed_temporary = FailedTemporary::kept;
};

// Writes a file of the program's own folder (session.json, a backup) so that a reader sees
// either the old file or the whole new one: the bytes go to a temporary, readable by its owner
// alone until they are all in and on the disk, then renamed over `path`. The shared-folder rule
// covers every entry (Guard::every_entry). The temporary is `temporary` when nothing has that
// name or it is this user's own regular file (then removed and made anew, never reused);
// anything else there (a folder, a FIFO, a link, another user's file) never blocks the write:
// a fresh hidden name beside `path` is taken instead, and removed on failure. When `path` is a
// link it stays one: its target is replaced, from a hidden temporary beside it, and must be a
// regular file that may be written, or nothing at all, as with replace_file.
[[nodiscard]] VoidResult write_file_atomic(const std::filesystem::path& path,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes, const AtomicWrite& how = {});

// Writes a file the editor chose, so that a failure never costs the file it replaces: the bytes
// go to a new temporary file beside the target, readable by its owner alone until they are all
// in, reach the disk, and are renamed over it. The file is never written in place: a folder that
// takes no new file fails with the system's text. A symbolic link is written through to its
// target, the shared-folder rule covering links (Guard::links). An existing file keeps its
// permission bits and, where allowed, its owner, or else at least its group; a new one gets 0666
// less the umask; `bits`, when given, take the place of either. An existing target that is a folder
// fails with "Is a directory", any other kind that is not a regular file with "Invalid argument",
// before anything is written. On failure the temporary is removed.
[[nodiscard]] VoidResult replace_file(const std::filesystem::path& path, std::string_view bytes,
                                      std::optional<unsigned> bits = std::nullopt);

// Renames `from` to `to` only when nothing is called `to` yet ("File exists" otherwise).
[[nodiscard]] VoidResult rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Whether the path (links followed) is a regular file.
[[nodiscard]] bool is_regular_file(const std::filesystem::path& path);

// Removes one file (not a folder), a link itself and not its target. The shared-folder rule
// covers what `guard` says.
[[nodiscard]] VoidResult delete_file(const std::filesystem::path& path, Guard guard = Guard::links);

// Creates the folder and every missing parent; an existing folder is fine.
[[nodiscard]] VoidResult create_folders(const std::filesystem::path& path);

}  // namespace moxtel::platform
