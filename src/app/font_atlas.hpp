// The font atlas from font files of any origin: faces are read and drawn by FreeType, the library
// made to read untrusted font data, and the atlas is built with limits that no face can exceed.
//
// The toolkit's own builders trust their faces: its stb_truetype loader follows every offset in
// the tables, and its FreeType builder copies each glyph into 256 KiB blocks without checking
// that the glyph fits (a face whose outlines dwarf its line height overruns them) and aborts on
// glyphs that do not fit the texture. This builder skips what it cannot draw instead: a face
// FreeType cannot open, a glyph it cannot load or render, a glyph larger than `glyph_limit`,
// and glyphs beyond the texture's limit, which it stops rendering once the glyphs rendered so far
// fill the texture. Each font keeps at least one glyph.
#pragma once

#include <cstddef>
#include <string_view>

#include <imgui.h>

namespace moxtel::app {

// Whether face `index` of a font file's bytes can be drawn: FreeType opens it, it has a Unicode
// character map and outlines (no bitmap-only face). Any format FreeType reads: TrueType,
// OpenType with CFF outlines, collections, WOFF and WOFF2, Type 1.
[[nodiscard]] bool face_is_readable(std::string_view bytes, int index);

// Adds face `index` of `bytes` at `size` pixels with the characters of `ranges` (pairs, ended by
// 0), as a font of its own or merged into the last one. The atlas borrows `bytes` and `ranges`
// until it is cleared. `name` shows in the toolkit's debug windows.
ImFont* add_face(ImFontAtlas& atlas, std::string_view bytes, int index, float size,
                 const ImWchar* ranges, bool merge, std::string_view name);

// What one build rendered, for tests and benchmarks: the glyphs FreeType rendered, and the bytes
// of their bitmaps kept for the texture.
struct AtlasCounts {
    int rendered = 0;
    std::size_t bitmap_bytes = 0;
};

// Builds the atlas with FreeType within the limits above. False only when FreeType cannot start;
// the atlas is then empty.
bool build_atlas(ImFontAtlas& atlas, AtlasCounts* counts = nullptr);

// A glyph wider or taller than this many times its font's size is not drawn: no text character
// needs as much, and it keeps one glyph from filling the texture.
inline constexpr float glyph_limit = 8.0f;

// The texture is at most this tall (and 4096 wide); glyphs beyond it are not drawn.
inline constexpr int texture_height_limit = 8192;

}  // namespace moxtel::app
