// Native file dialogs: modal, opened on the UI thread, each answering one path or none. The
// application holds them through this interface so that tests can answer them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxtel::platform {

// One named file-type filter, e.g. {"Subtitles", {"srt", "vtt"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const FileFilter&) const = default;
};

// A filter as a dialog offers it: its name and the name patterns it lets through.
struct FilterPatterns {
    std::string name;
    std::vector<std::string> patterns;

    bool operator==(const FilterPatterns&) const = default;
};

// A name pattern for one extension in any letter case: "srt" gives "*.[sS][rR][tT]".
[[nodiscard]] std::string extension_pattern(std::string_view extension);

// The filters of one dialog: the named one with its patterns, and for opening a file also
// "All files", so that a file saved under another extension can be chosen again.
[[nodiscard]] std::vector<FilterPatterns> dialog_filters(const FileFilter& filter, bool opening);

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;

    // Empty when the editor cancelled or the dialog could not be opened.
    [[nodiscard]] virtual std::optional<std::filesystem::path> open_file(
        const FileFilter& filter) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_file(
        const FileFilter& filter) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder() = 0;
};

// Dialogs that never open: every question is answered with no path.
class NoFileDialogs final : public FileDialogs {
  public:
    std::optional<std::filesystem::path> open_file(const FileFilter&) override { return {}; }
    std::optional<std::filesystem::path> save_file(const FileFilter&) override { return {}; }
    std::optional<std::filesystem::path> pick_folder() override { return {}; }
};

// The desktop's own dialogs (GTK on Linux). Only the application binary links them.
[[nodiscard]] std::unique_ptr<FileDialogs> make_native_file_dialogs();

}  // namespace moxtel::platform
