// The side panel: the four work areas, and the three file commands on the whole session.
#pragma once

#include <filesystem>

#include "app/app_state.hpp"

namespace moxtel::app {

inline const platform::FileFilter subtitles_filter{"Subtitles", {"srt", "vtt"}};
inline const platform::FileFilter session_filter{"Moxtel", {"json"}};

void select_tab(AppState& state, std::uint64_t tab);

// Each command asks its dialog for a path (none: nothing happens) and then runs on it.
void import_subtitles(AppState& state);
void import_subtitle_file(AppState& state, const std::filesystem::path& path);
void save_session_as(AppState& state);
void save_session_to(AppState& state, const std::filesystem::path& path);
void load_session(AppState& state);
void load_session_from(AppState& state, const std::filesystem::path& path);

void show_side_panel(AppState& state);

}  // namespace moxtel::app
