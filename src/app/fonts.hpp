// The faces the window draws with, found through fontconfig from the system's font packages:
// a body face that covers the interface's symbols and the scripts a transcript may hold, and
// the heading, small and mark faces.
//
// A full CJK atlas takes about a second to build, so start-up loads the common ideographs
// and kana only; any other character the window draws is noted by the widget wrappers and
// added by the shell between two frames.
//
// The toolkit's loader reads TrueType and OpenType only and aborts on anything else, while
// fontconfig offers every face it knows (WOFF2, Type 1, bitmaps…): each face is read once and
// checked with that loader before it is used, and one it refuses is passed over for the next.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/ui.hpp"

namespace moxtel::app {

inline constexpr float body_size = 16.0f;
inline constexpr float heading_size = 22.0f;
inline constexpr float small_size = 13.0f;
inline constexpr float mark_size = 24.0f;

class FontLibrary {
  public:
    // Looks the faces up once.
    FontLibrary();

    // Clears the atlas, adds the faces with every glyph known so far (the first face becomes
    // the default), builds it and marks those characters as known in `glyphs`. The atlas
    // borrows the faces' bytes: the library must outlive every build.
    ui::Fonts build(ImFontAtlas& atlas, ui::GlyphRequests& glyphs);

    // Takes the characters the window asked for; true when one of the faces has any of them,
    // so that the atlas must be built again. A character no readable face has is drawn as the
    // toolkit's fallback glyph.
    bool take_requests(ui::GlyphRequests& glyphs);

    // Whether a text face was found at all (else the toolkit's own font is used).
    [[nodiscard]] bool found() const { return text_.has_value(); }

    struct FaceFile {
        std::string path;
        int index = 0;
        // The characters the face has (fontconfig's FcCharSet).
        std::shared_ptr<void> charset;
        // The file as read once and checked; every build hands these same bytes to the atlas,
        // so the file may change or go without harm. Faces of one file share them.
        std::shared_ptr<const std::string> bytes;
    };

  private:
    // The bytes of face `index` of the file when the loader reads it; null when not.
    std::shared_ptr<const std::string> readable(const std::string& path, int index);

    // A face found for characters that none of the three has (emoji, rare scripts), merged
    // into the body face.
    struct FallbackFace {
        FaceFile file;
        std::vector<ImWchar> chars;
        // Not an ImVector: that one cannot be moved, and this one moves with its list.
        std::vector<ImWchar> ranges;
    };

    std::optional<FaceFile> text_;
    std::optional<FaceFile> mono_;
    std::optional<FaceFile> cjk_;
    // Characters beyond the start-up ranges that the text or CJK face has, ascending.
    std::vector<ImWchar> extra_;
    std::vector<FallbackFace> fallbacks_;
    // Faces the loader refused (path and index): never read again.
    std::vector<std::pair<std::string, int>> refused_;
    // The ranges handed to the atlas must outlive its build.
    ImVector<ImWchar> text_ranges_;
    ImVector<ImWchar> cjk_ranges_;
};

// Whether the toolkit's loader reads face `index` of a font file's bytes: TrueType or OpenType
// data whose tables lie within them, the face present in a collection, outlines and a Unicode
// character map. Any other face would abort the atlas build.
[[nodiscard]] bool loader_reads_face(std::string_view bytes, int index);

// The toolkit's built-in font at the four sizes: for tests, which need no system fonts.
ui::Fonts load_builtin_fonts(ImFontAtlas& atlas);

}  // namespace moxtel::app
