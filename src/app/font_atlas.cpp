#include "app/font_atlas.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <imgui_internal.h>

// The toolkit's rectangle packer, compiled here as well (static to this unit): the toolkit packs
// its own cursor and line images into the same context.
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <imstb_rectpack.h>

namespace moxtel::app {

namespace {

// Light hinting snaps outlines to the pixel grid vertically only: crisp lines at the small
// sizes of the window, letter shapes and spacing as designed. Colour and embedded bitmaps are
// not drawn: the atlas holds one alpha channel.
constexpr FT_Int32 load_flags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;

// The toolkit's lookup table holds fewer than 0xFFFF glyphs per font, one of them the tab it adds.
constexpr int glyphs_per_font_limit = 0xFFF0;

constexpr int texture_width_limit = 4096;

class Library {
  public:
    Library() {
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    ~Library() {
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    [[nodiscard]] FT_Library get() const { return library_; }

  private:
    FT_Library library_ = nullptr;
};

class Face {
  public:
    Face(FT_Library library, std::string_view bytes, int index) {
        if (library == nullptr || index < 0 || bytes.empty()) return;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), index, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0 || !FT_IS_SCALABLE(face_)) {
            FT_Done_Face(face_);
            face_ = nullptr;
        }
    }
    ~Face() {
        if (face_ != nullptr) FT_Done_Face(face_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    [[nodiscard]] FT_Face get() const { return face_; }

  private:
    FT_Face face_ = nullptr;
};

struct Glyph {
    ImWchar codepoint = 0;
    int width = 0;
    int height = 0;
    // From the pen position to the bitmap's left edge and up to its top edge.
    int left = 0;
    int top = 0;
    float advance = 0.0f;
    // Where its pixels start in the build's pixel store.
    std::size_t pixels = 0;
    std::size_t rect = 0;
};

struct Source {
    float ascent = 0.0f;
    float descent = 0.0f;
    std::vector<Glyph> glyphs;
};

// What one build collects before packing.
struct Collected {
    std::vector<Source> sources;
    std::vector<unsigned char> pixels;
    // The texture's area, with padding, that the glyphs rendered so far leave. Glyphs beyond it
    // could not be packed: once one does not fit, no more are rendered.
    std::size_t room = 0;
    int padding = 0;
    bool full = false;
    int rendered = 0;
    // Per font of the atlas: the characters a face before has given it (the first face with a
    // glyph wins), and how many.
    std::vector<std::vector<bool>> given;
    std::vector<int> counts;
};

// A 26.6 fixed-point value rounded up to whole pixels, as the toolkit's FreeType builder does.
float pixels_of(FT_Pos value) {
    return static_cast<float>(((value + 63) & -64) / 64);
}

// Renders the glyph of `codepoint` when it is within the limits and the texture has room for it;
// false when it is not drawn.
bool render(FT_Face face, ImWchar codepoint, float limit, Glyph& glyph, Collected& collected) {
    const FT_UInt index = FT_Get_Char_Index(face, codepoint);
    if (index == 0 || FT_Load_Glyph(face, index, load_flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    // Measured before it is drawn: a huge outline would take seconds and gigabytes to fill.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const auto bound = static_cast<FT_Pos>(limit * 64.0f);
    if (box.xMin < -bound || box.xMax > bound || box.yMin < -bound || box.yMax > bound)
        return false;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    ++collected.rendered;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.codepoint = codepoint;
    glyph.advance = std::clamp(pixels_of(slot->advance.x), 0.0f, limit);
    // A glyph without pixels (a space, or an outline without area) has no size either.
    const bool blank = bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr;
    if (!blank &&
        (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || static_cast<float>(bitmap.width) > limit ||
         static_cast<float>(bitmap.rows) > limit || bitmap.pitch < static_cast<int>(bitmap.width)))
        return false;
    if (!blank) {
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
    }
    const auto area = static_cast<std::size_t>(glyph.width + collected.padding) *
                      static_cast<std::size_t>(glyph.height + collected.padding);
    if (area > collected.room) {
        collected.full = true;
        return false;
    }
    collected.room -= area;
    if (blank) return true;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.pixels = collected.pixels.size();
    for (int row = 0; row < glyph.height; ++row) {
        const unsigned char* from = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        collected.pixels.insert(collected.pixels.end(), from, from + glyph.width);
    }
    return true;
}

// Reads one face of the atlas and renders the glyphs of its ranges that its font lacks so far.
void collect(FT_Library library, const ImFontConfig& config, int font, Collected& collected,
             Source& source) {
    source.ascent = std::round(config.SizePixels * 0.8f);
    source.descent = -std::round(config.SizePixels * 0.2f);
    const Face face(library,
                    std::string_view(static_cast<const char*>(config.FontData),
                                     static_cast<std::size_t>(std::max(config.FontDataSize, 0))),
                    config.FontNo);
    if (face.get() == nullptr || config.SizePixels <= 0.0f) return;
    // The toolkit's sizing: the face's ascender to descender spans the size in pixels.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = static_cast<FT_Long>(config.SizePixels * 64.0f);
    if (FT_Request_Size(face.get(), &request) != 0) return;
    const FT_Size_Metrics& metrics = face.get()->size->metrics;
    const float limit = glyph_limit * config.SizePixels;
    source.ascent = std::clamp(pixels_of(metrics.ascender), -limit, limit);
    source.descent = std::clamp(pixels_of(metrics.descender), -limit, limit);

    std::vector<bool>& given = collected.given[static_cast<std::size_t>(font)];
    int& count = collected.counts[static_cast<std::size_t>(font)];
    const ImWchar* ranges = config.GlyphRanges;
    if (ranges == nullptr) return;
    for (; ranges[0] != 0 && ranges[1] != 0; ranges += 2) {
        const ImWchar last = std::min<ImWchar>(ranges[1], IM_UNICODE_CODEPOINT_MAX);
        for (ImWchar c = ranges[0]; c <= last && count < glyphs_per_font_limit && !collected.full;
             ++c) {
            if (given[c]) continue;
            Glyph glyph;
            if (!render(face.get(), c, limit, glyph, collected)) continue;
            given[c] = true;
            ++count;
            source.glyphs.push_back(glyph);
        }
    }
}

int widest_texture(const ImFontAtlas& atlas) {
    return atlas.TexDesiredWidth > 0 ? std::min(atlas.TexDesiredWidth, texture_width_limit)
                                     : texture_width_limit;
}

// The area of the texture at its largest that the toolkit's own images leave to glyphs.
std::size_t room_for_glyphs(const ImFontAtlas& atlas) {
    std::size_t room = static_cast<std::size_t>(widest_texture(atlas)) * texture_height_limit;
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        room -= std::min<std::size_t>(room, static_cast<std::size_t>(rect.Width) * rect.Height);
    return room;
}

// The toolkit's choice of width for the area the glyphs cover.
int texture_width(const ImFontAtlas& atlas, double surface) {
    if (atlas.TexDesiredWidth > 0) return widest_texture(atlas);
    const double side = std::sqrt(surface) + 1.0;
    if (side >= 4096 * 0.7) return 4096;
    if (side >= 2048 * 0.7) return 2048;
    if (side >= 1024 * 0.7) return 1024;
    return 512;
}

bool build(ImFontAtlas* atlas, AtlasCounts* counts) {
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = nullptr;
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas->ClearTexData();

    const Library library;
    if (library.get() == nullptr) return false;

    Collected collected;
    collected.padding = atlas->TexGlyphPadding;
    collected.room = room_for_glyphs(*atlas);
    collected.sources.resize(static_cast<std::size_t>(atlas->ConfigData.Size));
    collected.given.assign(static_cast<std::size_t>(atlas->Fonts.Size),
                           std::vector<bool>(IM_UNICODE_CODEPOINT_MAX + 1));
    collected.counts.assign(static_cast<std::size_t>(atlas->Fonts.Size), 0);
    std::vector<int> font_of(collected.sources.size(), -1);
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const ImFontConfig& config = atlas->ConfigData[i];
        const auto font = std::find(atlas->Fonts.begin(), atlas->Fonts.end(), config.DstFont);
        if (font == atlas->Fonts.end()) continue;
        font_of[static_cast<std::size_t>(i)] = static_cast<int>(font - atlas->Fonts.begin());
        collect(library.get(), config, font_of[static_cast<std::size_t>(i)], collected,
                collected.sources[static_cast<std::size_t>(i)]);
    }
    if (counts != nullptr) {
        counts->rendered = collected.rendered;
        counts->bitmap_bytes = collected.pixels.size();
    }

    // Packing: the toolkit's own images first, then every glyph with its padding.
    const int padding = atlas->TexGlyphPadding;
    std::vector<stbrp_rect> rects;
    double surface = 0.0;
    for (Source& source : collected.sources) {
        for (Glyph& glyph : source.glyphs) {
            glyph.rect = rects.size();
            stbrp_rect rect{};
            rect.w = static_cast<stbrp_coord>(glyph.width + padding);
            rect.h = static_cast<stbrp_coord>(glyph.height + padding);
            surface += static_cast<double>(rect.w) * rect.h;
            rects.push_back(rect);
        }
    }
    atlas->TexWidth = texture_width(*atlas, surface);
    std::vector<stbrp_node> nodes(static_cast<std::size_t>(atlas->TexWidth - padding));
    stbrp_context context;
    stbrp_init_target(&context, atlas->TexWidth, texture_height_limit, nodes.data(),
                      static_cast<int>(nodes.size()));
    ImFontAtlasBuildPackCustomRects(atlas, &context);
    if (!rects.empty()) stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size()));
    for (const stbrp_rect& rect : rects)
        if (rect.was_packed) atlas->TexHeight = std::max(atlas->TexHeight, rect.y + rect.h);
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) != 0
                           ? atlas->TexHeight + 1
                           : ImUpperPowerOfTwo(atlas->TexHeight);
    atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(atlas->TexWidth),
                               1.0f / static_cast<float>(atlas->TexHeight));
    const std::size_t texture_size =
        static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight);
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texture_size));
    std::memset(atlas->TexPixelsAlpha8, 0, texture_size);

    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const int font_index = font_of[static_cast<std::size_t>(i)];
        if (font_index < 0) continue;
        ImFontConfig& config = atlas->ConfigData[i];
        ImFont* font = atlas->Fonts[font_index];
        const Source& source = collected.sources[static_cast<std::size_t>(i)];
        ImFontAtlasBuildSetupFont(atlas, font, &config, source.ascent, source.descent);
        const float offset_x = config.GlyphOffset.x;
        const float offset_y = config.GlyphOffset.y + IM_ROUND(font->Ascent);
        for (const Glyph& glyph : source.glyphs) {
            const stbrp_rect& rect = rects[glyph.rect];
            if (!rect.was_packed) continue;
            const int x = rect.x + padding;
            const int y = rect.y + padding;
            const float x0 = static_cast<float>(glyph.left) + offset_x;
            const float y0 = static_cast<float>(-glyph.top) + offset_y;
            const ImVec2 uv0(static_cast<float>(x) * atlas->TexUvScale.x,
                             static_cast<float>(y) * atlas->TexUvScale.y);
            const ImVec2 uv1(static_cast<float>(x + glyph.width) * atlas->TexUvScale.x,
                             static_cast<float>(y + glyph.height) * atlas->TexUvScale.y);
            font->AddGlyph(&config, glyph.codepoint, x0, y0, x0 + static_cast<float>(glyph.width),
                           y0 + static_cast<float>(glyph.height), uv0.x, uv0.y, uv1.x, uv1.y,
                           glyph.advance);
            for (int row = 0; row < glyph.height; ++row)
                std::memcpy(atlas->TexPixelsAlpha8 +
                                static_cast<std::size_t>(y + row) * atlas->TexWidth + x,
                            collected.pixels.data() + glyph.pixels +
                                static_cast<std::size_t>(row) * glyph.width,
                            static_cast<std::size_t>(glyph.width));
        }
    }
    // The toolkit needs a glyph in every font to fall back on: a blank space.
    for (ImFont* font : atlas->Fonts)
        if (font->Glyphs.empty())
            font->AddGlyph(nullptr, ' ', 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                           std::round(font->FontSize * 0.25f));
    ImFontAtlasBuildFinish(atlas);
    return true;
}

const ImFontBuilderIO builder{[](ImFontAtlas* atlas) { return build(atlas, nullptr); }};

}  // namespace

bool face_is_readable(std::string_view bytes, int index) {
    // fontconfig numbers a variable font's named instances from 0x10000 and lists its default
    // at the plain index.
    if (index > 0xFFFF) return false;
    const Library library;
    const Face face(library.get(), bytes, index);
    return face.get() != nullptr;
}

ImFont* add_face(ImFontAtlas& atlas, std::string_view bytes, int index, float size,
                 const ImWchar* ranges, bool merge, std::string_view name) {
    ImFontConfig config;
    config.FontNo = index;
    config.MergeMode = merge;
    std::snprintf(config.Name, sizeof config.Name, "%.*s, %.0fpx", static_cast<int>(name.size()),
                  name.data(), static_cast<double>(size));
    // Lent without a copy: the toolkit copies data it is told it does not own, so it is told
    // it owns them, then told otherwise so that clearing the atlas never frees them.
    config.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFontFromMemoryTTF(
        const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), size, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

bool build_atlas(ImFontAtlas& atlas, AtlasCounts* counts) {
    // What ImFontAtlas::Build does, with the counts.
    IM_ASSERT(!atlas.Locked);
    atlas.FontBuilderIO = &builder;
    if (atlas.ConfigData.empty()) atlas.AddFontDefault();
    if (build(&atlas, counts)) return true;
    atlas.Clear();
    return false;
}

}  // namespace moxtel::app
