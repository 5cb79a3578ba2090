#include "app/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/font_atlas.hpp"
#include "platform/files.hpp"

namespace moxtel::app {

namespace {

// Latin, IPA, Greek, Cyrillic, punctuation, arrows, mathematical and technical signs, box
// drawing and geometric shapes (≡ ↻ ◈ ▣ ◇ ⇧ ▶ • – …), at every size.
constexpr ImWchar text_ranges[] = {
    0x0020, 0x052F, 0x1E00, 0x1FFF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190,
    0x23FF, 0x2460, 0x24FF, 0x2500, 0x26FF, 0xFB00, 0xFB4F, 0xFFFD, 0xFFFD, 0,
};
// CJK punctuation, kana and full-width forms (＋), at body size, where transcript text is drawn;
// the common Chinese and Japanese ideographs are added from the toolkit's tables. (At every size
// they would need a 64 MiB atlas.)
constexpr ImWchar cjk_base_ranges[] = {0x3000, 0x30FF, 0x31F0, 0x31FF, 0xFF00, 0xFFEF, 0};

// Noto's ideographs draw smaller than DejaVu's letters at the same pixel size.
constexpr float cjk_scale = 1.15f;

constexpr std::size_t body = static_cast<std::size_t>(ui::TextSize::body);

// The atlas takes a face's size as an int.
static_assert(face_file_limit <= static_cast<std::size_t>(INT_MAX));

using FaceFile = FontLibrary::FaceFile;
using Bytes = std::shared_ptr<const std::string>;

enum class Family : bool {
    // Any face with the character.
    any,
    // Only faces of the family fontconfig ranks first: the one asked for when it is installed.
    best_match,
};

// fontconfig ranks every installed face for the pattern; the first that has the character, draws
// outlines, is not passed over by `skip` and that `read` finds readable is taken (fontconfig's
// single best match may be a face the atlas cannot use). Takes the pattern.
template <class Skip, class Read>
std::optional<FaceFile> first_readable(FcPattern* pattern, char32_t needed, Family family,
                                       Skip skip, Read read) {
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
        if (skip(path, index)) continue;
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

bool is_face(const std::optional<FaceFile>& face, const std::string& path, int index) {
    return face && face->path == path && face->index == index;
}

ImFont* add(ImFontAtlas& atlas, const FaceFile& face, float size, const ImWchar* ranges,
            bool merge) {
    const std::string_view name = std::string_view(face.path).substr(face.path.rfind('/') + 1);
    return add_face(atlas, *face.bytes, face.index, size, ranges, merge, name);
}

std::vector<ImWchar> ranges_of(ImFontGlyphRangesBuilder& builder) {
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    return {ranges.begin(), ranges.end()};
}

constexpr ImWchar replacement_char = 0xFFFD;

// Room in the atlas for a "�" of the font's own: a glyph spanning the line, three quarters as
// wide as it is tall.
int add_replacement(ImFontAtlas& atlas, ImFont* font, float size) {
    const int height = std::max(8, static_cast<int>(std::lround(size)));
    const int width = static_cast<int>(std::lround(static_cast<float>(height) * 0.75f));
    return atlas.AddCustomRectFontGlyph(font, replacement_char, width, height,
                                        static_cast<float>(width + 2), ImVec2(1.0f, 0.0f));
}

float distance_to_segment(ImVec2 p, ImVec2 a, ImVec2 b) {
    const ImVec2 ab(b.x - a.x, b.y - a.y);
    const float length = ab.x * ab.x + ab.y * ab.y;
    const float t = length > 0.0f
                        ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length, 0.0f, 1.0f)
                        : 0.0f;
    return std::hypot(p.x - a.x - t * ab.x, p.y - a.y - t * ab.y);
}

// How much of a pixel lies inside a shape whose edge is `inside` pixels from its centre.
float coverage(float inside) {
    return std::clamp(inside + 0.5f, 0.0f, 1.0f);
}

// Paints "�" into its room once the atlas is built: a black diamond with a question mark cut
// out, smoothed at its edges.
void paint_replacement(ImFontAtlas& atlas, int rect_index) {
    const ImFontAtlasCustomRect& rect = *atlas.GetCustomRectByIndex(rect_index);
    if (!rect.IsPacked() || atlas.TexPixelsAlpha8 == nullptr) return;
    // The question mark's stroke and dot, in halves of the height from the centre, y down.
    const ImVec2 stroke[] = {{-0.26f, -0.30f}, {-0.14f, -0.46f}, {0.14f, -0.46f}, {0.26f, -0.30f},
                             {0.26f, -0.18f},  {0.0f, 0.02f},    {0.0f, 0.18f}};
    const ImVec2 dot(0.0f, 0.46f);
    const float half_width = static_cast<float>(rect.Width) / 2.0f;
    const float half = static_cast<float>(rect.Height) / 2.0f;
    // The distance from the centre to the diamond's edges: turns how far in a pixel lies, as a
    // share of the way out, into pixels.
    const float to_edge = half_width * half / std::hypot(half_width, half);
    const float stroke_width = std::max(1.5f, static_cast<float>(rect.Height) * 0.12f);
    for (int y = 0; y < rect.Height; ++y) {
        for (int x = 0; x < rect.Width; ++x) {
            const ImVec2 p(static_cast<float>(x) + 0.5f - half_width,
                           static_cast<float>(y) + 0.5f - half);
            const float diamond =
                coverage((1.0f - std::abs(p.x) / half_width - std::abs(p.y) / half) * to_edge);
            float from_stroke =
                std::hypot(p.x - dot.x * half, p.y - dot.y * half) - 0.2f * stroke_width;
            for (std::size_t i = 0; i + 1 < std::size(stroke); ++i) {
                const ImVec2 a(stroke[i].x * half, stroke[i].y * half);
                const ImVec2 b(stroke[i + 1].x * half, stroke[i + 1].y * half);
                from_stroke = std::min(from_stroke, distance_to_segment(p, a, b));
            }
            const float mark = coverage(stroke_width / 2.0f - from_stroke);
            atlas.TexPixelsAlpha8[static_cast<std::size_t>(rect.Y + y) * atlas.TexWidth + rect.X +
                                  x] =
                static_cast<unsigned char>(std::lround(255.0f * diamond * (1.0f - mark)));
        }
    }
}

bool in_ranges(const std::vector<ImWchar>& ranges, ImWchar c) {
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        if (c >= ranges[i] && c <= ranges[i + 1]) return true;
    return false;
}

}  // namespace

FontLibrary::FontLibrary() {
    auto skip = [](const std::string&, int) { return false; };
    auto read = [this](const std::string& path, int index) { return readable(path, index); };
    text_ = first_readable(family_pattern("DejaVu Sans"), U'↻', Family::best_match, skip, read);
    // DejaVu Sans lacks the magnifier ⌕; its monospaced sibling has it.
    mono_ =
        first_readable(family_pattern("DejaVu Sans Mono"), U'⌕', Family::best_match, skip, read);
    cjk_ =
        first_readable(family_pattern("Noto Sans CJK SC"), U'＋', Family::best_match, skip, read);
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
        // Only a regular file, and none larger than a face: the size is known before a byte is
        // read.
        if (auto read = platform::read_regular_file(path, platform::Guard::links, face_file_limit))
            bytes = std::make_shared<const std::string>(std::move(*read));
    }
    if (bytes && face_is_readable(*bytes, index)) return bytes;
    refused_.push_back(std::move(face));
    return nullptr;
}

ui::Fonts FontLibrary::build(ImFontAtlas& atlas, ui::GlyphRequests& glyphs) {
    atlas.Clear();
    if (!text_) return load_builtin_fonts(atlas);

    std::array<ImFont*, ui::text_size_count> fonts{};
    // Characters no face has are drawn as "�": painted when the three faces lack it too.
    const bool paint_replacements = !face_has(text_, replacement_char) &&
                                    !face_has(mono_, replacement_char) &&
                                    !face_has(cjk_, replacement_char);
    std::vector<int> replacements;
    for (std::size_t size = 0; size < ui::text_size_count; ++size) {
        // The three faces are asked for the same characters: the first one that has a glyph
        // gives it, so the others fill the text face's gaps.
        AtSize& at = sizes_[size];
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(text_ranges);
        if (size == body) {
            builder.AddRanges(cjk_base_ranges);
            builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
            builder.AddRanges(atlas.GetGlyphRangesJapanese());
        }
        for (ImWchar c : at.extra) builder.AddChar(c);
        at.ranges = ranges_of(builder);
        for (FallbackFace& face : fallbacks_) {
            ImFontGlyphRangesBuilder chars;
            for (ImWchar c : face.chars[size]) chars.AddChar(c);
            face.ranges[size] =
                face.chars[size].empty() ? std::vector<ImWchar>{} : ranges_of(chars);
        }

        const float pixels = text_sizes[size];
        fonts[size] = add(atlas, *text_, pixels, at.ranges.data(), false);
        if (paint_replacements) replacements.push_back(add_replacement(atlas, fonts[size], pixels));
        if (mono_) add(atlas, *mono_, pixels, at.ranges.data(), true);
        if (cjk_) add(atlas, *cjk_, pixels * cjk_scale, at.ranges.data(), true);
        for (const FallbackFace& face : fallbacks_)
            if (!face.ranges[size].empty())
                add(atlas, face.file, pixels, face.ranges[size].data(), true);
    }
    // Only when FreeType cannot start at all.
    if (!build_atlas(atlas)) return load_builtin_fonts(atlas);
    for (int rect : replacements) paint_replacement(atlas, rect);

    for (std::size_t size = 0; size < ui::text_size_count; ++size) {
        std::vector<bool>& known = glyphs.sizes[size].known;
        for (const ImFontGlyph& glyph : fonts[size]->Glyphs)
            if (glyph.Codepoint < known.size()) known[glyph.Codepoint] = true;
    }
    ui::Fonts result;
    result.heading = fonts[static_cast<std::size_t>(ui::TextSize::heading)];
    result.small = fonts[static_cast<std::size_t>(ui::TextSize::small)];
    result.mark = fonts[static_cast<std::size_t>(ui::TextSize::mark)];
    return result;
}

bool FontLibrary::asked_of_main_faces(std::size_t size, ImWchar c) const {
    return in_ranges(sizes_[size].ranges, c);
}

bool FontLibrary::take_requests(ui::GlyphRequests& glyphs) {
    auto read = [this](const std::string& path, int index) { return readable(path, index); };
    bool added = false;
    for (std::size_t size = 0; size < ui::text_size_count; ++size) {
        std::vector<ImWchar>& extra = sizes_[size].extra;
        for (ImWchar c : glyphs.sizes[size].wanted) {
            // Asked for once: a character no face has is not asked for again.
            const bool asked = asked_of_main_faces(size, c);
            if (!asked && (face_has(text_, c) || face_has(mono_, c) || face_has(cjk_, c))) {
                extra.insert(std::upper_bound(extra.begin(), extra.end(), c), c);
                added = true;
                continue;
            }
            // Any other face; the three were asked for the start-up set and did not draw it.
            auto skip = [&](const std::string& path, int index) {
                return asked && (is_face(text_, path, index) || is_face(mono_, path, index) ||
                                 is_face(cjk_, path, index));
            };
            auto face = first_readable(pattern_with(c), c, Family::any, skip, read);
            if (!face) continue;
            auto same = std::find_if(fallbacks_.begin(), fallbacks_.end(), [&](const auto& f) {
                return f.file.path == face->path && f.file.index == face->index;
            });
            if (same == fallbacks_.end())
                same = fallbacks_.insert(fallbacks_.end(), FallbackFace{std::move(*face), {}, {}});
            same->chars[size].push_back(c);
            added = true;
        }
        glyphs.sizes[size].wanted.clear();
    }
    return added;
}

ui::Fonts load_builtin_fonts(ImFontAtlas& atlas) {
    // The toolkit's own loader for its own font, which has no "�".
    atlas.FontBuilderIO = nullptr;
    std::vector<int> replacements;
    auto builtin = [&](float size) {
        ImFontConfig config;
        config.SizePixels = size;
        ImFont* font = atlas.AddFontDefault(&config);
        replacements.push_back(add_replacement(atlas, font, size));
        return font;
    };
    builtin(body_size);
    ui::Fonts fonts;
    fonts.heading = builtin(heading_size);
    fonts.small = builtin(small_size);
    fonts.mark = builtin(mark_size);
    atlas.Build();
    for (int rect : replacements) paint_replacement(atlas, rect);
    return fonts;
}

}  // namespace moxtel::app
