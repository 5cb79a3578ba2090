// Whole files and folders. Every descriptor is opened close-on-exec and closed before return.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/system_error.hpp"

namespace moxtel::platform {

using VoidResult = tl::expected<void, SystemError>;

// Why a file is refused where only a regular file will do.
inline constexpr std::string_view not_regular_file_text = "not a regular file";
// Why a link is not followed (Links::follow).
inline constexpr std::string_view foreign_link_text =
    "The link belongs to another user in a shared folder and is not followed";

// How a link in the last part of a path is met.
enum class Links {
    // Followed, except a link of another user in a folder that everyone may write to and whose
    // sticky bit is set, unless that user owns the folder (foreign_link_text): the kernel's own
    // rule (fs.protected_symlinks), kept whatever the system's setting.
    follow,
    // Never followed, whoever made it: "{name} is a link and is not followed".
    refuse,
};

// Whether the error is the refusal of another user's link (foreign_link_text).
[[nodiscard]] bool is_foreign_link_refusal(const SystemError& error);

// open(2) of the path, close-on-exec and retried when interrupted, meeting a link in its last
// part as `links` says. A file that no open reads (a socket, a FIFO without the other end under
// O_NONBLOCK) fails with not_regular_file_text. The caller closes the descriptor.
[[nodiscard]] tl::expected<int, SystemError> open_file(const std::filesystem::path& path, int flags,
                                                       unsigned mode, Links links);

// The whole file as bytes.
[[nodiscard]] tl::expected<std::string, SystemError> read_file(const std::filesystem::path& path);

// The whole file as bytes, only when it is a regular file: it is opened without waiting (a
// FIFO without a writer would hold a plain open), and any other kind (folder, FIFO, device,
// socket) fails with not_regular_file_text before a byte is read.
[[nodiscard]] tl::expected<std::string, SystemError> read_regular_file(
    const std::filesystem::path& path, Links links = Links::follow);

// Creates the file or truncates it, then writes all of `bytes`.
[[nodiscard]] VoidResult write_file(const std::filesystem::path& path, std::string_view bytes,
                                    Links links = Links::follow);

// Creates a file that does not exist yet ("File exists" otherwise; a link in its place counts as
// one and is never followed), readable by its owner alone until all of `bytes` are in and on
// the disk, then given `bits`. On failure nothing is left.
[[nodiscard]] VoidResult write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                        unsigned bits);

// The permission bits of the file the path names, links followed as Links::follow follows
// them; none when there is no such file or it cannot be reached.
[[nodiscard]] std::optional<unsigned> permission_bits(const std::filesystem::path& path);

// The bits a plain create gives a new file: 0666 less the umask.
[[nodiscard]] unsigned new_file_bits();

// Moves `from` over `to` in one step, replacing `to` when it exists.
[[nodiscard]] VoidResult rename_file(const std::filesystem::path& from,
                                     const std::filesystem::path& to);

struct AtomicWrite {
    // The file's permission bits; none: those of the file it replaces, or for a new file those
    // a plain create gives (new_file_bits).
    std::optional<unsigned> bits;
    // Whether a temporary already written stays after a failure, so that the bytes are still
    // somewhere.
    bool keep_failed_temporary = true;
};

// Writes `bytes` to `temporary`, then renames it over `path`, so a reader sees either the old
// file or the whole new one. The temporary is always made anew (one left by an earlier failure
// is removed first), readable by its owner alone until it is whole; then it takes its bits
// (AtomicWrite). When `path` is a symbolic link it is written through like replace_file, and
// the link stays.
[[nodiscard]] VoidResult write_file_atomic(const std::filesystem::path& path,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes, const AtomicWrite& how = {});

// Writes a file the editor chose, so that a failure never costs the file it replaces: the bytes
// go to a new temporary file beside the target, readable by its owner alone until they are all
// in, reach the disk, and are renamed over it. The file is never written in place: a folder that
// takes no new file fails with the system's text. A symbolic link is written through to its
// target as Links::follow says. An existing file keeps its permission bits and, where allowed,
// its owner, or else at least its group; a new one gets 0666 less the umask; `bits`, when
// given, take the place of either. An existing target that is a folder fails with "Is a
// directory", any other kind that is not a regular file with "Invalid argument", before
// anything is written. On failure the temporary is removed.
[[nodiscard]] VoidResult replace_file(const std::filesystem::path& path, std::string_view bytes,
                                      std::optional<unsigned> bits = std::nullopt);

// Renames `from` to `to` only when nothing is called `to` yet ("File exists" otherwise).
[[nodiscard]] VoidResult rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

// Whether the path (links followed) is a regular file.
[[nodiscard]] bool is_regular_file(const std::filesystem::path& path);

// Removes one file (not a folder).
[[nodiscard]] VoidResult delete_file(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
[[nodiscard]] VoidResult create_folders(const std::filesystem::path& path);

// A folder for this user's own files: made with every missing parent when absent; an existing
// one is taken only when it is a real folder, not a link ("{name} is a link and is not
// followed"), and belongs to this user ("{name} belongs to another user and is not followed").
[[nodiscard]] VoidResult create_own_folder(const std::filesystem::path& path);

}  // namespace moxtel::platform
