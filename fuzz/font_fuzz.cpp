// Any bytes as a font file take the window's way: the reader's check, then an atlas with the face
// at two sizes and merged into a third, as the window adds its faces, for a few characters. The
// build never fails, and what it gives stays within its limits.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "app/font_atlas.hpp"

using namespace moxtel::app;

namespace {

// Latin, a few signs of the window, an ideograph, the replacement sign, an emoji.
constexpr ImWchar ranges[] = {0x0020, 0x007E, 0x00E9, 0x00E9, 0x2026,  0x2026,  0x21BB, 0x21BB,
                              0x4E2D, 0x4E2D, 0xFFFD, 0xFFFD, 0x1F3AC, 0x1F3AC, 0};

void check(const ImFontAtlas& atlas) {
    if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexWidth > 4096 ||
        atlas.TexHeight > texture_height_limit)
        __builtin_trap();
    for (const ImFont* font : atlas.Fonts) {
        if (font->Glyphs.empty() || font->FallbackGlyph == nullptr) __builtin_trap();
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.X1 - glyph.X0 > glyph_limit * font->FontSize ||
                glyph.Y1 - glyph.Y0 > glyph_limit * font->FontSize)
                __builtin_trap();
            if (glyph.U0 < 0.0f || glyph.V0 < 0.0f || glyph.U1 > 1.0f || glyph.V1 > 1.0f)
                __builtin_trap();
        }
        const char text[] = "Moxtel \xc3\xa9\xe2\x80\xa6\xe2\x86\xbb\xe4\xb8\xad\xf0\x9f\x8e\xac";
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text);
        if (!(size.x >= 0.0f && size.x < FLT_MAX)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A collection's second face as well.
    for (const int index : {0, 1}) {
        if (!face_is_readable(bytes, index)) continue;
        ImFontAtlas atlas;
        add_face(atlas, bytes, index, 16.0f, ranges, false, "body");
        add_face(atlas, bytes, index, 13.0f, ranges, false, "small");
        add_face(atlas, bytes, index, 13.0f * 1.15f, ranges, true, "merged");
        if (!build_atlas(atlas)) __builtin_trap();
        check(atlas);
    }
    return 0;
}
