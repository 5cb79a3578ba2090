#include "app/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>

namespace moxtel::app {

namespace {

// Glyph ranges must outlive the atlas build: they are constants.
// Latin, IPA, Greek, Cyrillic, punctuation, arrows, mathematical and technical signs, box
// drawing and geometric shapes (≡ ↻ ◈ ▣ ◇ ⇧ ▶ • – …).
constexpr ImWchar text_ranges[] = {
    0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F,
    0x2190, 0x23FF, 0x2460, 0x24FF, 0x2500, 0x26FF, 0xFFFD, 0xFFFD, 0,
};
// DejaVu Sans lacks the magnifier ⌕; its monospaced sibling has it.
constexpr ImWchar mono_ranges[] = {0x2300, 0x23FF, 0};
// CJK punctuation, kana, ideographs, hangul and full-width forms (＋).
constexpr ImWchar cjk_ranges[] = {
    0x2E80, 0x2FDF, 0x3000, 0x31FF, 0x3400, 0x4DBF, 0x4E00, 0x9FFF,
    0xAC00, 0xD7A3, 0xF900, 0xFAFF, 0xFF00, 0xFFEF, 0,
};

struct FaceFile {
    std::string path;
    int index = 0;
};

// fontconfig always answers with some face: keep it only if it has the glyph we need it for.
std::optional<FaceFile> find_face(const char* family, char32_t needed) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern == nullptr) return std::nullopt;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;

    std::optional<FaceFile> face;
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
        FcCharSetHasChar(charset, needed)) {
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        face = FaceFile{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return face;
}

ImFont* add_face(ImFontAtlas& atlas, const FaceFile& face, float size, const ImWchar* ranges,
                 bool merge, int oversample = 2) {
    ImFontConfig config;
    config.FontNo = face.index;
    config.MergeMode = merge;
    config.OversampleH = oversample;
    config.OversampleV = 1;
    return atlas.AddFontFromFileTTF(face.path.c_str(), size, &config, ranges);
}

}  // namespace

ui::Fonts load_fonts(ImFontAtlas& atlas) {
    const auto text = find_face("DejaVu Sans", U'↻');
    if (!text) return load_builtin_fonts(atlas);
    const auto mono = find_face("DejaVu Sans Mono", U'⌕');
    const auto cjk = find_face("Noto Sans CJK SC", U'＋');

    // One face per size with the symbols merged in; the large CJK face only at body size,
    // where transcript text is drawn (at every size it would need a 64 MiB atlas).
    auto face_at = [&](float size, bool with_cjk) {
        ImFont* font = add_face(atlas, *text, size, text_ranges, false);
        if (mono) add_face(atlas, *mono, size, mono_ranges, true);
        // Noto's ideographs draw smaller than DejaVu's letters at the same pixel size.
        if (with_cjk && cjk) add_face(atlas, *cjk, size * 1.15f, cjk_ranges, true, 1);
        return font;
    };
    face_at(body_size, true);
    ui::Fonts fonts;
    fonts.heading = face_at(heading_size, false);
    fonts.small = face_at(small_size, false);
    fonts.mark = face_at(mark_size, false);
    atlas.Build();
    return fonts;
}

ui::Fonts load_builtin_fonts(ImFontAtlas& atlas) {
    auto builtin = [&](float size) {
        ImFontConfig config;
        config.SizePixels = size;
        return atlas.AddFontDefault(&config);
    };
    builtin(body_size);
    ui::Fonts fonts;
    fonts.heading = builtin(heading_size);
    fonts.small = builtin(small_size);
    fonts.mark = builtin(mark_size);
    atlas.Build();
    return fonts;
}

}  // namespace moxtel::app
