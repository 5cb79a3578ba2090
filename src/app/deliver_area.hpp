// The Deliver work area: the delivery settings of the session, recipe files, the four
// delivery requests and the delivery manifest.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/app_state.hpp"

namespace moxtel::app {

inline const platform::FileFilter recipe_filter{"Recipe", {"json"}};
inline const platform::FileFilter manifest_filter{"JSON", {"json"}};

inline constexpr std::string_view choose_folder_and_preset_text =
    "Choose an output folder and render preset.";

// The folder dialog; a chosen folder replaces the output folder field.
void choose_output_folder(AppState& state);

// The name of the first asset with this id, else "None" (also for an id Resolve no longer
// offers: the field keeps it and delivery sends it).
[[nodiscard]] std::string_view asset_menu_text(const std::vector<engine::Asset>& assets,
                                               std::string_view id);

// "⇧ Queue approved render ranges": only with an output folder and a render preset.
void queue_render(AppState& state);

// Each command asks its dialog for a path (none: it stops there) and then runs on it.
// Saving a recipe saves the session first, so the file holds the edit fields as shown.
void save_recipe(AppState& state);
void save_recipe_to(AppState& state, const std::filesystem::path& path);
void load_recipe(AppState& state);
void load_recipe_from(AppState& state, const std::filesystem::path& path);
void export_manifest(AppState& state);
void export_manifest_to(AppState& state, const std::filesystem::path& path);

}  // namespace moxtel::app
