#include "app/fonts.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/font_atlas.hpp"
#include "area_fixture.hpp"
#include "engine/records/record_write.hpp"
#include "engine/text/unicode.hpp"
#include "font_files.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace moxtel::app {
namespace {

using testing_support::FontDamage;

// From Debian's font packages (scripts/setup).
const std::filesystem::path dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path dejavu_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::filesystem::path noto_cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const std::filesystem::path symbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
// OpenType with CFF outlines, the one face with U+E0A0 (fonts-powerline).
const std::filesystem::path powerline = "/usr/share/fonts/opentype/PowerlineSymbols.otf";
// Type 1, the one face with U+F8E5 on a desktop with ghostscript (fonts-urw-base35).
const std::filesystem::path standard_symbols =
    "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";

constexpr ImWchar branch_sign = 0xE0A0;
constexpr ImWchar radical_extender = 0xF8E5;
// In the bitmap face below alone.
constexpr ImWchar bitmap_only = 0xE0C0;
// Syriac: in none of Debian's faces the tests name.
constexpr ImWchar syriac = 0x0860;

// A bitmap face with a space and U+E0C0.
constexpr std::string_view bitmap_face = R"(STARTFONT 2.1
FONT -moxtel-Bitmap Mark-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 5
FAMILY_NAME "Bitmap Mark"
FONT_ASCENT 8
FONT_DESCENT 0
CHARSET_REGISTRY "ISO10646"
CHARSET_ENCODING "1"
ENDPROPERTIES
CHARS 2
STARTCHAR space
ENCODING 32
SWIDTH 500 0
DWIDTH 8 0
BBX 1 1 0 0
BITMAP
00
ENDCHAR
STARTCHAR uniE0C0
ENCODING 57536
SWIDTH 500 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
)";

std::string bytes_of(const std::filesystem::path& path) {
    auto bytes = platform::read_file(path);
    EXPECT_TRUE(bytes) << path << " is missing: run scripts/setup";
    return bytes ? *bytes : std::string();
}

// A fontconfig setup of one test's own: the faces put in a temporary folder and nothing else,
// with its cache beside them, so that what a test finds does not depend on the fonts of the
// machine. `use` makes it fontconfig's current setup; the one before is current again when
// this ends.
class PrivateFonts {
  public:
    PrivateFonts() {
        EXPECT_TRUE(platform::create_folders(faces()));
        EXPECT_TRUE(platform::create_folders(temp_ / "cache"));
    }
    ~PrivateFonts() {
        if (previous_ == nullptr) return;
        FcConfigSetCurrent(previous_);
        FcConfigDestroy(previous_);
    }
    PrivateFonts(const PrivateFonts&) = delete;
    PrivateFonts& operator=(const PrivateFonts&) = delete;

    [[nodiscard]] std::filesystem::path faces() const { return temp_ / "faces"; }

    void write(const std::string& name, std::string_view bytes) const {
        EXPECT_TRUE(platform::write_file(faces() / name, bytes));
    }
    void copy(const std::filesystem::path& from, const std::string& name) const {
        write(name, bytes_of(from));
    }
    // An installed face as it is, without copying its bytes.
    void link(const std::filesystem::path& from) const {
        EXPECT_TRUE(std::filesystem::exists(from)) << from << " is missing: run scripts/setup";
        std::error_code error;
        std::filesystem::create_symlink(from, faces() / from.filename(), error);
        EXPECT_FALSE(error) << error.message();
    }
    // The faces the window asks for by name: DejaVu Sans and its monospaced sibling, Noto Sans
    // CJK.
    void link_window_faces() const {
        for (const auto& face : {dejavu_sans, dejavu_mono, noto_cjk}) link(face);
    }
    // The face as WOFF2, by Debian's woff2 tool: `name`.woff2.
    void woff2(const std::filesystem::path& from, const std::string& name) const {
        const std::filesystem::path plain = faces() / (name + from.extension().string());
        copy(from, plain.filename());
        auto tool = platform::start_child({"woff2_compress", {plain.string()}, {}});
        ASSERT_TRUE(tool) << "woff2_compress: " << tool.error().text() << " (run scripts/setup)";
        auto status = tool->wait();
        ASSERT_TRUE(status && status->success());
        std::filesystem::remove(plain);
        ASSERT_TRUE(std::filesystem::exists(faces() / (name + ".woff2")));
    }

    void use() {
        const std::filesystem::path file = temp_ / "fonts.conf";
        EXPECT_TRUE(platform::write_file(
            file, fmt::format("<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>{}</dir>\n"
                              "<cachedir>{}</cachedir>\n</fontconfig>\n",
                              faces().string(), (temp_ / "cache").string())));
        previous_ = FcConfigReference(nullptr);
        FcConfig* config = FcConfigCreate();
        EXPECT_TRUE(
            FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue));
        EXPECT_TRUE(FcConfigSetCurrent(config));
        FcConfigDestroy(config);  // the current setup holds it
    }

  private:
    testing_support::TempFolder temp_;
    FcConfig* previous_ = nullptr;
};

// A readable body face; U+E0A0 only in a WOFF2 face, U+F8E5 only in a Type 1 face and U+E0C0
// only in a bitmap face. fontconfig ranks faces that match equally in the order of their file
// names.
void faces_of_every_format(PrivateFonts& fonts) {
    fonts.copy(dejavu_sans, "dejavu.ttf");
    fonts.woff2(powerline, "a-powerline");
    fonts.write("b-mark.bdf", bitmap_face);
    fonts.link(standard_symbols);
}

// A face of our own making with exactly these characters.
std::string tiny_face(std::string family, std::vector<char32_t> chars) {
    testing_support::TinyFace face;
    face.family = std::move(family);
    face.chars = std::move(chars);
    return testing_support::tiny_face(face);
}

// Its glyphs are vertical lines of no width.
std::string hairline_face() {
    testing_support::TinyFace face;
    face.family = "Hairline";
    face.chars = {U'A'};
    face.left = 100;
    face.right = 100;
    return testing_support::tiny_face(face);
}

class Fonts : public ::testing::Test {
  protected:
    void TearDown() override {
        // fontconfig keeps its configuration until told to let go: the leak check would
        // count it.
        FcFini();
    }

    // A bare toolkit context (the harness brings its own).
    struct Toolkit {
        Toolkit() {
            ImGui::CreateContext();
            ImGuiIO& io = ImGui::GetIO();
            io.IniFilename = nullptr;
            io.DisplaySize = ImVec2(800.0f, 600.0f);
            io.DeltaTime = 1.0f / 60.0f;
        }
        ~Toolkit() { ImGui::DestroyContext(); }
        Toolkit(const Toolkit&) = delete;
        Toolkit& operator=(const Toolkit&) = delete;
    };

    // The window's faces and Symbola installed, and the library looking them up with the
    // shell's glyph requests hung on a toolkit context, as the window sets them up.
    struct WithSymbola {
        struct Faces : PrivateFonts {
            Faces() {
                link_window_faces();
                link(symbola);
                use();
            }
        };
        WithSymbola() {
            context.glyphs = &glyphs;
            ImGui::GetIO().UserData = &context;
        }

        Faces faces;
        const Toolkit toolkit;
        FontLibrary library;
        ui::GlyphRequests glyphs;
        ui::UiContext context;
    };

    static bool has_all(const ImFont* font, std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t c = engine::unicode::decode_utf8(text, pos);
            if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
                ADD_FAILURE() << font->GetDebugName() << " has no glyph U+" << std::hex
                              << static_cast<unsigned>(c);
                return false;
            }
        }
        return true;
    }

    // The share of the glyph's pixels in the atlas that are inked, each counted by its alpha.
    static double ink_share(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
        const auto x0 =
            static_cast<int>(std::lround(glyph.U0 * static_cast<float>(atlas.TexWidth)));
        const auto x1 =
            static_cast<int>(std::lround(glyph.U1 * static_cast<float>(atlas.TexWidth)));
        const auto y0 =
            static_cast<int>(std::lround(glyph.V0 * static_cast<float>(atlas.TexHeight)));
        const auto y1 =
            static_cast<int>(std::lround(glyph.V1 * static_cast<float>(atlas.TexHeight)));
        double ink = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink +=
                    atlas.TexPixelsAlpha8[static_cast<std::size_t>(y) * atlas.TexWidth + x] / 255.0;
        const int area = (x1 - x0) * (y1 - y0);
        return area > 0 ? ink / area : 0.0;
    }

    // The fonts of the four sizes, in the order of ui::TextSize.
    static std::array<ImFont*, ui::text_size_count> by_size(const ui::Fonts& fonts) {
        return {ImGui::GetIO().Fonts->Fonts[0], fonts.heading, fonts.small, fonts.mark};
    }

    // One frame that draws `text` at each of the four sizes through the window's wrappers.
    static void draw_at_every_size(std::string_view text) {
        ImGui::NewFrame();
        ImGui::Begin("Sizes");
        ui::label(text);
        ui::heading(text);
        ui::small_label(text);
        ui::text_in_font(ui::context()->fonts.mark, ui::accent_colour, text);
        ImGui::End();
        ImGui::Render();
    }
};

TEST_F(Fonts, TheBodyFaceDrawsEverySymbolOfTheWindowAndTheCommonScripts) {
    PrivateFonts installed;
    installed.link_window_faces();
    installed.use();
    const Toolkit toolkit;
    FontLibrary library;
    ASSERT_TRUE(library.found()) << "the Debian font packages are missing";
    ui::GlyphRequests glyphs;
    const ui::Fonts fonts = library.build(*ImGui::GetIO().Fonts, glyphs);
    const ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_TRUE(has_all(body, "◈↻▶⌕＋↑↓×•–…≡▣◇⇧"));
    EXPECT_TRUE(has_all(body, "Straße Ελληνικά Кириллица ﬁ"));
    EXPECT_TRUE(has_all(body, "中文字幕，日本語のテキスト。"));
    EXPECT_TRUE(has_all(fonts.mark, "◈  Moxtel"));
    EXPECT_TRUE(has_all(fonts.heading, "Clips & retakes"));
    EXPECT_TRUE(has_all(fonts.small, "Timeline changed • review required"));
    // The common ideographs at body size only: the other sizes get those drawn there.
    for (const ImFont* font : {fonts.heading, fonts.small, fonts.mark})
        EXPECT_EQ(font->FindGlyphNoFallback(U'字'), nullptr) << font->GetDebugName();
}

TEST_F(Fonts, CharactersFirstDrawnLaterAreAddedToTheAtlas) {
    WithSymbola window;
    FontLibrary& library = window.library;
    ui::GlyphRequests& glyphs = window.glyphs;
    ASSERT_TRUE(library.found());
    library.build(*ImGui::GetIO().Fonts, glyphs);
    const ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    ASSERT_EQ(body->FindGlyphNoFallback(0xD55C), nullptr);  // 한: beyond the start-up set
    std::vector<ImWchar>& wanted = glyphs.at(ui::TextSize::body).wanted;

    ui::note_glyphs("한국어 and plain text");
    ui::note_glyphs("한국어 again");  // asked once
    EXPECT_EQ(wanted.size(), 3u);
    EXPECT_TRUE(library.take_requests(glyphs));
    EXPECT_TRUE(wanted.empty());
    library.build(*ImGui::GetIO().Fonts, glyphs);
    EXPECT_TRUE(has_all(ImGui::GetIO().Fonts->Fonts[0], "한국어"));

    // Beyond U+FFFF, from any face that has them: 𠮷 (U+20BB7) from the CJK face, the emoji
    // from Symbola.
    ui::note_glyphs("𠮷 🎬🔥🌊");
    EXPECT_EQ(wanted.size(), 4u);
    EXPECT_TRUE(library.take_requests(glyphs));
    library.build(*ImGui::GetIO().Fonts, glyphs);
    EXPECT_TRUE(has_all(ImGui::GetIO().Fonts->Fonts[0], "𠮷🎬🔥🌊한국어"));

    // A character no face has is asked for once and never builds the atlas again.
    ui::note_glyphs("\xe0\xa1\xa0");  // U+0860, Syriac
    EXPECT_FALSE(library.take_requests(glyphs));
    ui::note_glyphs("\xe0\xa1\xa0");
    EXPECT_TRUE(wanted.empty());
}

// What the body face lacks is looked up like any other character, also within the ranges loaded
// at start-up (⏯ U+23EF, ₿ U+20BF are in Symbola, not in DejaVu Sans); at every size, each size
// asking for what is drawn there; and a character no installed face has is drawn as "�" once
// asked for.
TEST_F(Fonts, EveryCharacterAnInstalledFaceHasIsDrawnAtEverySize) {
    WithSymbola window;
    FontLibrary& library = window.library;
    ui::GlyphRequests& glyphs = window.glyphs;
    ui::UiContext& context = window.context;
    ASSERT_TRUE(library.found());
    context.fonts = library.build(*ImGui::GetIO().Fonts, glyphs);
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(U'⏯'), nullptr);

    const std::string text = "中文字幕 ⏯ ₿ 𝒞 🎬 한 a\xcd\x90";  // U+0350 after the a
    draw_at_every_size(text + " \xe0\xa1\xa0");
    for (const ui::GlyphRequests::AtSize& at : glyphs.sizes) {
        EXPECT_NE(std::find(at.wanted.begin(), at.wanted.end(), U'⏯'), at.wanted.end());
        EXPECT_NE(std::find(at.wanted.begin(), at.wanted.end(), syriac), at.wanted.end());
    }
    EXPECT_TRUE(library.take_requests(glyphs));
    context.fonts = library.build(*ImGui::GetIO().Fonts, glyphs);
    for (const ImFont* font : by_size(context.fonts)) {
        EXPECT_TRUE(has_all(font, text));
        EXPECT_EQ(font->FindGlyphNoFallback(syriac), nullptr);
        EXPECT_EQ(font->FindGlyph(syriac)->Codepoint, 0xFFFDu);
    }

    // Drawn again: nothing is asked for, nothing built.
    draw_at_every_size(text + " \xe0\xa1\xa0");
    for (const ui::GlyphRequests::AtSize& at : glyphs.sizes) EXPECT_TRUE(at.wanted.empty());
    EXPECT_FALSE(library.take_requests(glyphs));
}

// Every face the reader opens is drawn from; one it cannot open, or a bitmap face, is not. An
// atlas built from each face the reader accepts builds, whatever its bytes.
TEST_F(Fonts, TheReaderOpensEveryOutlineFormatAndNoBitmapOrBrokenFace) {
    PrivateFonts made;
    made.woff2(dejavu_sans, "dejavu");
    const std::string ttf = bytes_of(dejavu_sans);
    const std::string ttc = bytes_of(noto_cjk);
    struct Case {
        const char* what;
        std::string bytes;
        int index;
        bool reads;
        // A character it draws.
        ImWchar sample = 0;
    };
    const Case cases[] = {
        {"TrueType", ttf, 0, true, U'A'},
        {"OpenType with CFF outlines", bytes_of(powerline), 0, true, branch_sign},
        {"a collection's face", ttc, 2, true, U'A'},
        {"WOFF2", bytes_of(made.faces() / "dejavu.woff2"), 0, true, U'A'},
        {"Type 1", bytes_of(standard_symbols), 0, true, radical_extender},
        {"a face made to measure", tiny_face("Tiny", {U'A'}), 0, true, U'A'},
        {"outlines without width", hairline_face(), 0, true, U'A'},
        {"a face beyond a single font", ttf, 1, false},
        {"a face beyond the collection's count", ttc, 99, false},
        {"a named instance of a variable font", ttf, 0x10000, false},
        {"a named instance in a collection", ttc, 0x10002, false},
        {"a negative index", ttf, -1, false},
        {"a bitmap face", std::string(bitmap_face), 0, false},
        {"nothing", "", 0, false},
        {"a font cut inside its tables", ttf.substr(0, 4000), 0, false},
        {"a font cut inside its table directory", ttf.substr(0, 40), 0, false},
        {"a collection cut inside its offsets", ttc.substr(0, 16), 2, false},
        {"OTTO with empty tables at the end", testing_support::empty_tables_at_the_end(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of just these bytes, so that a read beyond them is caught by the sanitizer.
        const std::string bytes = c.bytes;
        ASSERT_EQ(face_is_readable(bytes, c.index), c.reads);
        if (!c.reads) continue;
        ImFontAtlas atlas;
        static const ImWchar ranges[] = {0x20, 0x7E, 0xE0A0, 0xE0A0, 0xF8E5, 0xF8E5, 0};
        add_face(atlas, bytes, c.index, body_size, ranges, false, c.what);
        ASSERT_TRUE(build_atlas(atlas));
        EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(c.sample), nullptr);
    }
}

// A face whose glyphs are each just within the size limit, more of them than the texture holds:
// rendering stops once the texture is full, and what was rendered is drawn.
TEST_F(Fonts, NoMoreGlyphsAreRenderedThanTheTextureHolds) {
    constexpr char32_t first = 0x4E00;
    constexpr int chars = 4096;
    testing_support::TinyFace face;
    face.family = "Huge";
    for (char32_t c = first; c < first + chars; ++c) face.chars.push_back(c);
    // 7.8 times the size square (the line spans 1,000 units).
    face.left = 0;
    face.bottom = 0;
    face.right = 7800;
    face.top = 7800;
    const std::string bytes = testing_support::tiny_face(face);
    ImFontAtlas atlas;
    const ImWchar ranges[] = {first, first + chars - 1, 0};
    add_face(atlas, bytes, 0, body_size, ranges, false, "huge");
    AtlasCounts counts;
    ASSERT_TRUE(build_atlas(atlas, &counts));

    const std::size_t texture = std::size_t{4096} * texture_height_limit;
    EXPECT_LE(counts.bitmap_bytes, texture);
    EXPECT_LT(counts.rendered, chars);
    EXPECT_LE(atlas.TexHeight, texture_height_limit);
    // The glyphs are alike: nearly all that were rendered fit.
    EXPECT_GE(atlas.Fonts[0]->Glyphs.Size, counts.rendered * 9 / 10);
}

// Damaged faces that fontconfig offers with their whole character set: as the body face at
// start-up, and as a face found partway through a session for a character no other face has.
// Each is read as far as it can be, or skipped; none ends the window or reaches past its glyph
// limits.
TEST_F(Fonts, DamagedFacesNeverEndTheWindow) {
    struct Case {
        const char* what;
        FontDamage damage;
        // The damaged face still draws (FreeType takes the next character map).
        bool draws;
    };
    const Case cases[] = {
        {"character map entry far beyond the file", FontDamage::map_offset_far, true},
        {"character map entry of format 2", FontDamage::map_format_2, true},
        {"outlines that dwarf the line", FontDamage::outlines_dwarf_the_line, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            PrivateFonts installed;
            installed.write("DejaVuSans.ttf",
                            testing_support::damaged(bytes_of(dejavu_sans), c.damage));
            installed.use();
            const Toolkit toolkit;
            FontLibrary library;
            ASSERT_TRUE(library.found());
            ui::GlyphRequests glyphs;
            const ui::Fonts fonts = library.build(*ImGui::GetIO().Fonts, glyphs);
            const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
            ASSERT_TRUE(atlas.IsBuilt());
            EXPECT_LE(atlas.TexHeight, texture_height_limit);
            for (const ImFont* font : by_size(fonts)) {
                ASSERT_GT(font->Glyphs.Size, 0);
                for (const ImFontGlyph& glyph : font->Glyphs) {
                    EXPECT_LE(glyph.X1 - glyph.X0, glyph_limit * font->FontSize);
                    EXPECT_LE(glyph.Y1 - glyph.Y0, glyph_limit * font->FontSize);
                }
                if (c.draws) {
                    EXPECT_TRUE(has_all(font, "Straße ◈↻"));
                }
            }
        }
        {
            PrivateFonts installed;
            installed.link(dejavu_sans);
            installed.write("syriac.ttf",
                            testing_support::damaged(tiny_face("Syriac Box", {syriac}), c.damage));
            installed.use();
            const Toolkit toolkit;
            FontLibrary library;
            ui::GlyphRequests glyphs;
            library.build(*ImGui::GetIO().Fonts, glyphs);
            glyphs.at(ui::TextSize::body).wanted = {syriac};
            EXPECT_TRUE(library.take_requests(glyphs));
            library.build(*ImGui::GetIO().Fonts, glyphs);
            const ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
            EXPECT_TRUE(has_all(body, "Straße ◈↻"));
            EXPECT_EQ(body->FindGlyphNoFallback(syriac) != nullptr, c.draws);
        }
    }
}

// fontconfig offers faces from its cache, which may no longer match the file (replaced or cut
// since); such a face is passed over for the next one, as is a bitmap face. WOFF2 and Type 1
// faces are drawn from.
TEST_F(Fonts, FacesTheReaderCannotOpenArePassedOverForTheNextCandidate) {
    PrivateFonts fonts;
    faces_of_every_format(fonts);
    // Ranked before the readable face of its family, and cut after fontconfig read it.
    fonts.copy(dejavu_sans, "a-dejavu.ttf");
    fonts.use();
    fonts.write("a-dejavu.ttf", testing_support::empty_tables_at_the_end());
    const Toolkit toolkit;
    FontLibrary library;
    ASSERT_TRUE(library.found());
    ui::GlyphRequests glyphs;
    library.build(*ImGui::GetIO().Fonts, glyphs);
    const ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_TRUE(has_all(body, "◈↻▶ Straße"));

    glyphs.at(ui::TextSize::body).wanted = {branch_sign, radical_extender, bitmap_only};
    EXPECT_TRUE(library.take_requests(glyphs));
    library.build(*ImGui::GetIO().Fonts, glyphs);
    body = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_NE(body->FindGlyphNoFallback(branch_sign), nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(radical_extender), nullptr);
    EXPECT_EQ(body->FindGlyphNoFallback(bitmap_only), nullptr);
}

// A font file larger than any face (here a copy padded beyond the bound, as `truncate` does) is
// passed over unread for the next candidate.
TEST_F(Fonts, AFontFileLargerThanAnyFaceIsPassedOverUnread) {
    PrivateFonts fonts;
    fonts.copy(dejavu_sans, "a-dejavu.ttf");
    std::filesystem::resize_file(fonts.faces() / "a-dejavu.ttf", face_file_limit + 1);
    fonts.copy(dejavu_sans, "dejavu.ttf");
    fonts.use();
    const Toolkit toolkit;
    FontLibrary library;
    ASSERT_TRUE(library.found());
    ui::GlyphRequests glyphs;
    library.build(*ImGui::GetIO().Fonts, glyphs);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_EQ(std::string_view(atlas.ConfigData[0].Name), "dejavu.ttf, 16px");
    EXPECT_TRUE(has_all(atlas.Fonts[0], "◈↻▶ Straße"));
}

// Without a readable face the toolkit's own font is used. A character no face has is drawn as
// "�" all the same, painted where no face has "�" itself: with the toolkit's font, or with a body
// face that lacks it.
TEST_F(Fonts, WithoutAReadableBodyFaceTheToolkitsOwnFontIsUsed) {
    struct Case {
        const char* what;
        // The body face as fontconfig reads it, and as it is when the window reads it.
        std::string scanned;
        std::string body;
        bool found;
    };
    const std::string without_replacement = tiny_face("DejaVu Sans", {U'A', U'a', U'↻'});
    const Case cases[] = {
        {"no readable face", bytes_of(dejavu_sans), testing_support::empty_tables_at_the_end(),
         false},
        {"a body face without \"�\"", without_replacement, without_replacement, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateFonts fonts;
        fonts.write("dejavu.ttf", c.scanned);
        fonts.use();
        fonts.write("dejavu.ttf", c.body);
        const Toolkit toolkit;
        FontLibrary library;
        EXPECT_EQ(library.found(), c.found);
        ui::GlyphRequests glyphs;
        const ui::Fonts built = library.build(*ImGui::GetIO().Fonts, glyphs);
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ASSERT_TRUE(atlas.IsBuilt());
        if (!c.found) {
            EXPECT_EQ(std::string_view(atlas.ConfigData[0].Name).substr(0, 11), "ProggyClean");
        }
        for (const ImFont* font : by_size(built)) {
            const ImFontGlyph* glyph = font->FindGlyph(syriac);
            ASSERT_EQ(glyph->Codepoint, 0xFFFDu) << font->GetDebugName();
            EXPECT_TRUE(glyph->Visible);
            // A diamond, half its rectangle, less the question mark cut out of it.
            const double ink = ink_share(atlas, *glyph);
            EXPECT_GT(ink, 0.3) << font->GetDebugName();
            EXPECT_LT(ink, 0.5) << font->GetDebugName();
        }
    }
}

// A session.json whose clip titles hold characters only a WOFF2 face, a Type 1 face and a
// bitmap face have: the window draws the clip list, builds the atlas again between frames as the
// shell does, draws the first two and shows the third as the fallback glyph.
TEST_F(Fonts, CharactersOfEveryOutlineFormatAreDrawnAndOthersAsTheFallbackGlyph) {
    PrivateFonts fonts;
    faces_of_every_format(fonts);
    fonts.use();
    FontLibrary library;
    ASSERT_TRUE(library.found());

    const std::string branch = "main \xee\x82\xa0 branch";        // U+E0A0
    const std::string radical = "\xe2\x88\x9a\xef\xa3\xa5 root";  // √ U+F8E5
    const std::string mark = "mark \xee\x83\x80";                 // U+E0C0
    const std::string hebrew = "שלום";  // beyond the start-up set: needs a new atlas
    engine::Session session;
    session.clips = {testing::clip(branch, 0, 10), testing::clip(radical, 10, 20),
                     testing::clip(mark, 20, 30), testing::clip(hebrew, 30, 40)};
    testing::HarnessOptions options;
    options.session_json = engine::session_to_json(session);
    testing::Harness h(std::move(options));
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ui::GlyphRequests glyphs;
    h.ui_context().fonts = library.build(atlas, glyphs);
    h.ui_context().glyphs = &glyphs;
    int builds = 0;
    auto between_frames = [&] {
        if (!library.take_requests(glyphs)) return;
        h.ui_context().fonts = library.build(atlas, glyphs);
        ++builds;
    };

    h.click("Side/▣  Clips & retakes");
    between_frames();
    h.frames(2);
    between_frames();
    EXPECT_EQ(builds, 1);
    for (const std::string& title : {branch, radical, mark, hebrew})
        EXPECT_NE(h.find("Work/" + title), nullptr) << title;
    const ImFont* body = atlas.Fonts[0];
    EXPECT_TRUE(has_all(body, hebrew + "\xee\x82\xa0\xef\xa3\xa5"));
    EXPECT_EQ(body->FindGlyphNoFallback(bitmap_only), nullptr);
    EXPECT_EQ(body->FindGlyph(bitmap_only)->Codepoint, 0xFFFDu);
    ASSERT_EQ(h.state().session.clips.size(), 4u);
    EXPECT_EQ(h.state().session.clips[0].title, branch);
    EXPECT_EQ(h.state().session.clips[1].title, radical);
    EXPECT_EQ(h.state().session.clips[2].title, mark);
    h.frame();  // drawn again, asked for never again
    for (const ui::GlyphRequests::AtSize& at : glyphs.sizes) EXPECT_TRUE(at.wanted.empty());
}

// A clip's status line is drawn in the small text style: what its title draws, it draws too.
TEST_F(Fonts, AClipsStatusLineDrawsEveryCharacterItsTitleDraws) {
    PrivateFonts fonts;
    fonts.link_window_faces();
    fonts.link(symbola);
    fonts.write("devanagari.ttf", tiny_face("Devanagari Box", {U'न', U'म', U'स', U'्', U'त', U'े'}));
    fonts.use();
    FontLibrary library;
    ASSERT_TRUE(library.found());

    const std::string text = "中文字幕 नमस्ते 𝒞";
    engine::Session session;
    session.clips = {testing::clip(text, 0, 10)};
    ASSERT_EQ(session.clips[0].status, "status of " + text);
    testing::HarnessOptions options;
    options.session_json = engine::session_to_json(session);
    testing::Harness h(std::move(options));
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ui::GlyphRequests glyphs;
    h.ui_context().fonts = library.build(atlas, glyphs);
    h.ui_context().glyphs = &glyphs;

    h.click("Side/▣  Clips & retakes");
    ASSERT_NE(h.find("Work/status of " + text), nullptr);
    ASSERT_TRUE(library.take_requests(glyphs));
    h.ui_context().fonts = library.build(atlas, glyphs);
    h.frame();
    EXPECT_TRUE(has_all(atlas.Fonts[0], text));
    EXPECT_TRUE(has_all(h.ui_context().fonts.small, text));
}

}  // namespace
}  // namespace moxtel::app
