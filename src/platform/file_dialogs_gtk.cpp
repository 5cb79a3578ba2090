#include <gtk/gtk.h>

#include "platform/file_dialogs.hpp"

namespace moxtel::platform {

namespace {

class GtkFileDialogs final : public FileDialogs {
  public:
    std::optional<std::filesystem::path> open_file(const FileFilter& filter) override {
        return run(GTK_FILE_CHOOSER_ACTION_OPEN, dialog_filters(filter, true));
    }
    std::optional<std::filesystem::path> save_file(const FileFilter& filter) override {
        return run(GTK_FILE_CHOOSER_ACTION_SAVE, dialog_filters(filter, false));
    }
    std::optional<std::filesystem::path> pick_folder() override {
        return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {});
    }

  private:
    // GTK is started on first use, so a session that never opens a dialog never pays for it.
    bool ready() {
        if (!tried_) {
            tried_ = true;
            // Keeps the C locale: numbers must not start printing with a decimal comma.
            gtk_disable_setlocale();
            ok_ = gtk_init_check(nullptr, nullptr) != FALSE;
        }
        return ok_;
    }

    std::optional<std::filesystem::path> run(GtkFileChooserAction action,
                                             const std::vector<FilterPatterns>& filters) {
        if (!ready()) return std::nullopt;
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
        if (dialog == nullptr) return std::nullopt;
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // The first filter added is the one shown at first.
        for (const FilterPatterns& filter : filters) {
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, filter.name.c_str());
            for (const std::string& pattern : filter.patterns)
                gtk_file_filter_add_pattern(f, pattern.c_str());
            gtk_file_chooser_add_filter(chooser, f);  // the chooser takes the reference
        }
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

        std::optional<std::filesystem::path> chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                chosen = std::filesystem::path(name);
                g_free(name);
            }
        }
        g_object_unref(dialog);
        // Without this the closed dialog stays on screen until GTK next runs.
        while (gtk_events_pending()) gtk_main_iteration();
        return chosen;
    }

    bool tried_ = false;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_file_dialogs() {
    return std::make_unique<GtkFileDialogs>();
}

}  // namespace moxtel::platform
