#include "app/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace moxtel::app {

namespace {

// Latin, IPA, Greek, Cyrillic, punctuation, arrows, mathematical and technical signs, box
// drawing and geometric shapes (≡ ↻ ◈ ▣ ◇ ⇧ ▶ • – …).
constexpr ImWchar text_ranges[] = {
    0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190,
    0x23FF, 0x2460, 0x24FF, 0x2500, 0x26FF, 0xFB00, 0xFB4F, 0xFFFD, 0xFFFD, 0,
};
// DejaVu Sans lacks the magnifier ⌕; its monospaced sibling has it.
constexpr ImWchar mono_ranges[] = {0x2300, 0x23FF, 0};
// CJK punctuation, kana and full-width forms (＋); the common Chinese and Japanese ideographs
// are added from the toolkit's tables.
constexpr ImWchar cjk_base_ranges[] = {0x3000, 0x30FF, 0x31F0, 0x31FF, 0xFF00, 0xFFEF, 0};

using FaceFile = FontLibrary::FaceFile;

// fontconfig always answers with some face: keep it only if it has the glyph we need it for.
// Takes the pattern.
std::optional<FaceFile> match_face(FcPattern* pattern, char32_t needed) {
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
    FcBool colour = FcFalse;
    // The atlas draws outlines only: a colour bitmap face would give blank glyphs.
    const bool outlines =
        FcPatternGetBool(match, FC_COLOR, 0, &colour) != FcResultMatch || colour == FcFalse;
    if (outlines && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
        FcCharSetHasChar(charset, needed)) {
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        std::shared_ptr<void> kept(FcCharSetCopy(charset), [](void* set) {
            FcCharSetDestroy(static_cast<FcCharSet*>(set));
        });
        face = FaceFile{reinterpret_cast<const char*>(file), index, std::move(kept)};
    }
    FcPatternDestroy(match);
    return face;
}

std::optional<FaceFile> find_face(const char* family, char32_t needed) {
    return match_face(FcNameParse(reinterpret_cast<const FcChar8*>(family)), needed);
}

// Any installed face with the character.
std::optional<FaceFile> find_face_with(char32_t needed) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::nullopt;
    FcCharSet* charset = FcCharSetCreate();
    if (charset != nullptr) {
        FcCharSetAddChar(charset, needed);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
        FcCharSetDestroy(charset);
    }
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return match_face(pattern, needed);
}

bool face_has(const std::optional<FaceFile>& face, ImWchar c) {
    return face && FcCharSetHasChar(static_cast<const FcCharSet*>(face->charset.get()), c);
}

ImFont* add_face(ImFontAtlas& atlas, const FaceFile& face, float size, const ImWchar* ranges,
                 bool merge, int oversample) {
    ImFontConfig config;
    config.FontNo = face.index;
    config.MergeMode = merge;
    config.OversampleH = oversample;
    config.OversampleV = 1;
    return atlas.AddFontFromFileTTF(face.path.c_str(), size, &config, ranges);
}

void mark_known(ui::GlyphRequests& glyphs, const ImWchar* ranges) {
    for (; ranges[0] != 0; ranges += 2)
        for (unsigned c = ranges[0]; c <= ranges[1]; ++c) glyphs.known.set(c);
}

}  // namespace

FontLibrary::FontLibrary()
    : text_(find_face("DejaVu Sans", U'↻')),
      mono_(find_face("DejaVu Sans Mono", U'⌕')),
      cjk_(find_face("Noto Sans CJK SC", U'＋')) {}

ui::Fonts FontLibrary::build(ImFontAtlas& atlas, ui::GlyphRequests& glyphs) {
    atlas.Clear();
    if (!text_) return load_builtin_fonts(atlas);

    ImFontGlyphRangesBuilder text_builder;
    text_builder.AddRanges(text_ranges);
    ImFontGlyphRangesBuilder cjk_builder;
    cjk_builder.AddRanges(cjk_base_ranges);
    cjk_builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    cjk_builder.AddRanges(atlas.GetGlyphRangesJapanese());
    for (ImWchar c : extra_) {
        text_builder.AddChar(c);
        cjk_builder.AddChar(c);
    }
    text_ranges_.clear();
    cjk_ranges_.clear();
    text_builder.BuildRanges(&text_ranges_);
    cjk_builder.BuildRanges(&cjk_ranges_);
    for (FallbackFace& face : fallbacks_) {
        ImFontGlyphRangesBuilder builder;
        for (ImWchar c : face.chars) builder.AddChar(c);
        ImVector<ImWchar> ranges;
        builder.BuildRanges(&ranges);
        face.ranges.assign(ranges.begin(), ranges.end());
    }

    // One face per size with the symbols merged in; CJK only at body size, where transcript
    // text is drawn (at every size it would need a 64 MiB atlas).
    auto face_at = [&](float size, bool with_cjk) {
        ImFont* font = add_face(atlas, *text_, size, text_ranges_.Data, false, 2);
        if (mono_) add_face(atlas, *mono_, size, mono_ranges, true, 2);
        // Noto's ideographs draw smaller than DejaVu's letters at the same pixel size.
        if (with_cjk && cjk_) add_face(atlas, *cjk_, size * 1.15f, cjk_ranges_.Data, true, 1);
        if (with_cjk)
            for (FallbackFace& face : fallbacks_)
                add_face(atlas, face.file, size, face.ranges.data(), true, 1);
        return font;
    };
    face_at(body_size, true);
    ui::Fonts fonts;
    fonts.heading = face_at(heading_size, false);
    fonts.small = face_at(small_size, false);
    fonts.mark = face_at(mark_size, false);
    atlas.Build();

    mark_known(glyphs, text_ranges_.Data);
    mark_known(glyphs, mono_ranges);
    mark_known(glyphs, cjk_ranges_.Data);
    for (const FallbackFace& face : fallbacks_) mark_known(glyphs, face.ranges.data());
    return fonts;
}

bool FontLibrary::take_requests(ui::GlyphRequests& glyphs) {
    bool added = false;
    for (ImWchar c : glyphs.wanted) {
        // Asked for once: a character no face has is not asked for again.
        if (face_has(cjk_, c) || face_has(text_, c)) {
            extra_.insert(std::upper_bound(extra_.begin(), extra_.end(), c), c);
            added = true;
        } else if (auto face = find_face_with(c)) {
            auto same = std::find_if(fallbacks_.begin(), fallbacks_.end(), [&](const auto& f) {
                return f.file.path == face->path && f.file.index == face->index;
            });
            if (same == fallbacks_.end())
                same = fallbacks_.insert(fallbacks_.end(), FallbackFace{std::move(*face), {}, {}});
            same->chars.push_back(c);
            added = true;
        }
    }
    glyphs.wanted.clear();
    return added;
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
