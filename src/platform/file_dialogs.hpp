// Native file dialogs: modal, opened on the UI thread, each answering one path or none. The
// application holds them through this interface so that tests can answer them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moxtel::platform {

// One named file-type filter, e.g. {"Subtitles", {"srt", "vtt"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const FileFilter&) const = default;
};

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
