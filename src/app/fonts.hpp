// The faces the window draws with, found through fontconfig from the system's font packages:
// a body face that covers the interface's symbols and the scripts a transcript may hold, and
// the heading, small and mark faces.
#pragma once

#include <imgui.h>

#include "app/ui.hpp"

namespace moxtel::app {

inline constexpr float body_size = 16.0f;
inline constexpr float heading_size = 22.0f;
inline constexpr float small_size = 13.0f;
inline constexpr float mark_size = 24.0f;

// Adds the faces to the atlas (the first becomes the default) and builds it. Faces that
// cannot be found are left out; with none at all the toolkit's own font is used.
ui::Fonts load_fonts(ImFontAtlas& atlas);

// The toolkit's built-in font at the four sizes: for tests, which need no system fonts.
ui::Fonts load_builtin_fonts(ImFontAtlas& atlas);

}  // namespace moxtel::app
