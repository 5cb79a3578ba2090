#include "app/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/files.hpp"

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
using Bytes = std::shared_ptr<const std::string>;

enum class Family : bool {
    // Any face with the character.
    any,
    // Only faces of the family fontconfig ranks first: the one asked for when it is installed.
    best_match,
};

// fontconfig ranks every installed face for the pattern; the first that has the character, draws
// outlines and that `read` finds readable is taken (fontconfig's single best match may be a face
// the loader cannot use). Takes the pattern.
template <class Read>
std::optional<FaceFile> first_readable(FcPattern* pattern, char32_t needed, Family family,
                                       Read read) {
    if (pattern == nullptr) return std::nullopt;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* candidates = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (candidates == nullptr) return std::nullopt;

    FcChar8* best_family = nullptr;
    if (candidates->nfont > 0) FcPatternGetString(candidates->fonts[0], FC_FAMILY, 0, &best_family);
    std::optional<FaceFile> face;
    for (int i = 0; i < candidates->nfont && !face; ++i) {
        FcPattern* candidate = candidates->fonts[i];
        FcChar8* name = nullptr;
        if (family == Family::best_match &&
            (best_family == nullptr ||
             FcPatternGetString(candidate, FC_FAMILY, 0, &name) != FcResultMatch ||
             FcStrCmpIgnoreCase(name, best_family) != 0))
            continue;
        // The atlas draws outlines only: a colour bitmap face would give blank glyphs.
        FcBool colour = FcFalse;
        if (FcPatternGetBool(candidate, FC_COLOR, 0, &colour) == FcResultMatch && colour) continue;
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, needed))
            continue;
        int index = 0;
        if (FcPatternGetInteger(candidate, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // A variable font's named instance; fontconfig lists its default at the plain index.
        if (index > 0xFFFF) continue;
        std::string path(reinterpret_cast<const char*>(file));
        Bytes bytes = read(path, index);
        if (!bytes) continue;
        std::shared_ptr<void> kept(FcCharSetCopy(charset), [](void* set) {
            FcCharSetDestroy(static_cast<FcCharSet*>(set));
        });
        face = FaceFile{std::move(path), index, std::move(kept), std::move(bytes)};
    }
    FcFontSetDestroy(candidates);
    return face;
}

FcPattern* family_pattern(const char* family) {
    return FcNameParse(reinterpret_cast<const FcChar8*>(family));
}

// Any scalable face with the character ranks first.
FcPattern* pattern_with(char32_t needed) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcCharSet* charset = FcCharSetCreate();
    if (charset != nullptr) {
        FcCharSetAddChar(charset, needed);
        FcPatternAddCharSet(pattern, FC_CHARSET, charset);
        FcCharSetDestroy(charset);
    }
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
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
    const std::string_view name = std::string_view(face.path).substr(face.path.rfind('/') + 1);
    std::snprintf(config.Name, sizeof config.Name, "%.*s, %.0fpx", static_cast<int>(name.size()),
                  name.data(), static_cast<double>(size));
    // Lent without a copy: the toolkit copies data it is told it does not own, so it is told
    // it owns them, then told otherwise so that clearing the atlas never frees them. The
    // library keeps them for every build.
    config.FontDataOwnedByAtlas = true;
    ImFont* font =
        atlas.AddFontFromMemoryTTF(const_cast<char*>(face.bytes->data()),
                                   static_cast<int>(face.bytes->size()), size, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

void mark_known(ui::GlyphRequests& glyphs, const ImWchar* ranges) {
    for (; ranges[0] != 0; ranges += 2)
        for (unsigned c = ranges[0]; c <= ranges[1]; ++c) glyphs.known.set(c);
}

}  // namespace

FontLibrary::FontLibrary() {
    auto read = [this](const std::string& path, int index) { return readable(path, index); };
    text_ = first_readable(family_pattern("DejaVu Sans"), U'↻', Family::best_match, read);
    mono_ = first_readable(family_pattern("DejaVu Sans Mono"), U'⌕', Family::best_match, read);
    cjk_ = first_readable(family_pattern("Noto Sans CJK SC"), U'＋', Family::best_match, read);
}

Bytes FontLibrary::readable(const std::string& path, int index) {
    std::pair<std::string, int> face(path, index);
    if (std::find(refused_.begin(), refused_.end(), face) != refused_.end()) return nullptr;
    // A file read already (another face of a collection) is not read again.
    Bytes bytes;
    for (const std::optional<FaceFile>* known : {&text_, &mono_, &cjk_})
        if (*known && (*known)->path == path) bytes = (*known)->bytes;
    for (const FallbackFace& known : fallbacks_)
        if (known.file.path == path) bytes = known.file.bytes;
    if (!bytes) {
        auto read = platform::read_regular_file(path);
        if (read && read->size() <= static_cast<std::size_t>(INT_MAX))
            bytes = std::make_shared<const std::string>(std::move(*read));
    }
    if (bytes && loader_reads_face(*bytes, index)) return bytes;
    refused_.push_back(std::move(face));
    return nullptr;
}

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
    auto read = [this](const std::string& path, int index) { return readable(path, index); };
    bool added = false;
    for (ImWchar c : glyphs.wanted) {
        // Asked for once: a character no face has is not asked for again.
        if (face_has(cjk_, c) || face_has(text_, c)) {
            extra_.insert(std::upper_bound(extra_.begin(), extra_.end(), c), c);
            added = true;
        } else if (auto face = first_readable(pattern_with(c), c, Family::any, read)) {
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
