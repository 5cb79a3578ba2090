// The faces the window draws with, found through fontconfig from the system's font packages:
// a body face that covers the interface's symbols and the scripts a transcript may hold, drawn
// at the body, heading, small and mark sizes.
//
// A full CJK atlas takes about a second to build, so start-up loads the common ideographs and
// kana at body size only; any other character the window draws, at any size, is noted by the
// widget wrappers and added for that size by the shell between two frames, from the first
// installed face that has it.
//
// fontconfig offers every face it knows, damaged ones included: each face is read once and
// opened by the atlas's own reader (FreeType) before it is used, and one it cannot open is
// passed over for the next, as is a file larger than face_file_limit.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/ui.hpp"

namespace moxtel::app {

inline constexpr float body_size = 16.0f;
inline constexpr float heading_size = 22.0f;
inline constexpr float small_size = 13.0f;
inline constexpr float mark_size = 24.0f;

// The pixel size of each of ui::TextSize.
inline constexpr std::array<float, ui::text_size_count> text_sizes = {body_size, heading_size,
                                                                      small_size, mark_size};

// A font file larger than this is passed over unread: each file is read whole and kept for the
// session. The largest faces desktops ship are CJK collections: 19 to 27 MB for one weight
// (Noto Sans and Serif CJK in Debian), 138 MB for every weight of Noto Serif CJK in one file,
// 265 MB and over 300 MB for the Noto CJK and Source Han collections of sans and serif in every
// weight. A file beyond this holds far more than a face (a font padded to gigabytes would hold
// up the first frame for seconds).
inline constexpr std::size_t face_file_limit = std::size_t{512} << 20;

class FontLibrary {
  public:
    // Looks the faces up once.
    FontLibrary();

    // Clears the atlas, adds the faces at every size with every glyph known so far there (the
    // body font becomes the default), builds it and marks the characters each font has as known
    // in `glyphs`. The atlas borrows the faces' bytes: the library must outlive every build.
    ui::Fonts build(ImFontAtlas& atlas, ui::GlyphRequests& glyphs);

    // Takes the characters the window asked for at each size; true when an installed face has
    // any of them, so that the atlas must be built again. A character no readable face has is
    // drawn as "�": the faces' own, or one painted into the atlas when none of them has it.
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
    // The bytes of face `index` of the file when the atlas can read it; null when not.
    std::shared_ptr<const std::string> readable(const std::string& path, int index);

    // A face found for characters that none of the three has (emoji, rare scripts), merged
    // into the fonts of the sizes they were asked at.
    struct FallbackFace {
        FaceFile file;
        std::array<std::vector<ImWchar>, ui::text_size_count> chars;
        // Not ImVectors: those cannot be moved, and these move with their list.
        std::array<std::vector<ImWchar>, ui::text_size_count> ranges;
    };

    struct AtSize {
        // Characters beyond the start-up set asked for at this size that the text, mono or
        // CJK face has, ascending.
        std::vector<ImWchar> extra;
        // What the three faces are asked for at this size; must outlive the atlas's build.
        std::vector<ImWchar> ranges;
    };

    // Whether the text, mono and CJK faces were asked for `c` at `size` in the last build.
    [[nodiscard]] bool asked_of_main_faces(std::size_t size, ImWchar c) const;

    std::optional<FaceFile> text_;
    std::optional<FaceFile> mono_;
    std::optional<FaceFile> cjk_;
    std::array<AtSize, ui::text_size_count> sizes_;
    std::vector<FallbackFace> fallbacks_;
    // Faces the atlas cannot read (path and index): never read again.
    std::vector<std::pair<std::string, int>> refused_;
};

// The toolkit's built-in font at the four sizes, with a painted "�" (it has none): for tests,
// which need no system fonts, and for a system without a readable face.
ui::Fonts load_builtin_fonts(ImFontAtlas& atlas);

}  // namespace moxtel::app
