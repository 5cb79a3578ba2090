#include "app/fonts.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "area_fixture.hpp"
#include "engine/records/record_write.hpp"
#include "engine/text/unicode.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "temp_folder.hpp"

namespace moxtel::app {
namespace {

// From Debian's font packages (scripts/setup).
const std::filesystem::path dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path noto_cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// OpenType with CFF outlines, the one face with U+E0A0 (fonts-powerline).
const std::filesystem::path powerline = "/usr/share/fonts/opentype/PowerlineSymbols.otf";
// Type 1, the one face with U+F8E5 on a desktop with ghostscript (fonts-urw-base35).
const std::filesystem::path standard_symbols =
    "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";

constexpr ImWchar branch_sign = 0xE0A0;
constexpr ImWchar radical_extender = 0xF8E5;

// A bitmap face with a space and U+E0A0.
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
STARTCHAR uniE0A0
ENCODING 57504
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
// with its cache beside them. `use` makes it fontconfig's current setup; the one before is
// current again when this ends.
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

// A readable body face; U+E0A0 only in a WOFF2 and a bitmap face, U+F8E5 only in a Type 1
// face. fontconfig ranks faces that match equally in the order of their file names.
void unreadable_faces_for_symbols(PrivateFonts& fonts) {
    fonts.copy(dejavu_sans, "dejavu.ttf");
    fonts.woff2(powerline, "a-powerline");
    fonts.write("b-mark.bdf", bitmap_face);
    fonts.copy(standard_symbols, "StandardSymbolsPS.t1");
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
        Toolkit() { ImGui::CreateContext(); }
        ~Toolkit() { ImGui::DestroyContext(); }
        Toolkit(const Toolkit&) = delete;
        Toolkit& operator=(const Toolkit&) = delete;
    };

    static bool has_all(const ImFont* font, std::string_view text) {
        for (std::size_t pos = 0; pos < text.size();) {
            const char32_t c = engine::unicode::decode_utf8(text, pos);
            if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
                ADD_FAILURE() << "no glyph U+" << std::hex << static_cast<unsigned>(c);
                return false;
            }
        }
        return true;
    }
};

TEST_F(Fonts, TheBodyFaceDrawsEverySymbolOfTheWindowAndTheCommonScripts) {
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
}

TEST_F(Fonts, CharactersFirstDrawnLaterAreAddedToTheAtlas) {
    const Toolkit toolkit;
    FontLibrary library;
    ASSERT_TRUE(library.found());
    ui::GlyphRequests glyphs;
    ui::UiContext context;
    context.glyphs = &glyphs;
    ImGui::GetIO().UserData = &context;
    library.build(*ImGui::GetIO().Fonts, glyphs);
    const ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    ASSERT_EQ(body->FindGlyphNoFallback(0xD55C), nullptr);  // 한: beyond the start-up set

    ui::note_glyphs("한국어 and plain text");
    ui::note_glyphs("한국어 again");  // asked once
    EXPECT_EQ(glyphs.wanted.size(), 3u);
    EXPECT_TRUE(library.take_requests(glyphs));
    EXPECT_TRUE(glyphs.wanted.empty());
    library.build(*ImGui::GetIO().Fonts, glyphs);
    EXPECT_TRUE(has_all(ImGui::GetIO().Fonts->Fonts[0], "한국어"));

    // Beyond U+FFFF, from any face that has them: 𠮷 (U+20BB7) from the CJK face, the emoji
    // from Symbola (fonts-symbola).
    ui::note_glyphs("𠮷 🎬🔥🌊");
    EXPECT_EQ(glyphs.wanted.size(), 4u);
    EXPECT_TRUE(library.take_requests(glyphs));
    library.build(*ImGui::GetIO().Fonts, glyphs);
    EXPECT_TRUE(has_all(ImGui::GetIO().Fonts->Fonts[0], "𠮷🎬🔥🌊한국어"));

    // A character no face has is asked for once and never builds the atlas again.
    ui::note_glyphs("\xe0\xa1\xa0");  // U+0860, Syriac
    EXPECT_FALSE(library.take_requests(glyphs));
    ui::note_glyphs("\xe0\xa1\xa0");
    EXPECT_TRUE(glyphs.wanted.empty());
}

TEST_F(Fonts, TheLoaderReadsTrueTypeAndOpenTypeFacesOnly) {
    PrivateFonts made;
    made.woff2(dejavu_sans, "dejavu");
    const std::string ttf = bytes_of(dejavu_sans);
    const std::string ttc = bytes_of(noto_cjk);
    struct Case {
        const char* what;
        std::string bytes;
        int index;
        bool reads;
    };
    const Case cases[] = {
        {"TrueType", ttf, 0, true},
        {"OpenType with CFF outlines", bytes_of(powerline), 0, true},
        {"a collection's face", ttc, 2, true},
        {"a face beyond a single font", ttf, 1, false},
        {"a face beyond the collection's count", ttc, 99, false},
        {"a named instance of a variable font", ttf, 0x10000, false},
        {"a named instance in a collection", ttc, 0x10002, false},
        {"a negative index", ttf, -1, false},
        {"WOFF2", bytes_of(made.faces() / "dejavu.woff2"), 0, false},
        {"Type 1", bytes_of(standard_symbols), 0, false},
        {"a bitmap face", std::string(bitmap_face), 0, false},
        {"nothing", "", 0, false},
        {"a font cut inside its tables", ttf.substr(0, 4000), 0, false},
        {"a font cut inside its table directory", ttf.substr(0, 40), 0, false},
        {"a collection cut inside its offsets", ttc.substr(0, 16), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of just these bytes, so that a read beyond them is caught by the sanitizer.
        const std::string bytes = c.bytes;
        EXPECT_EQ(loader_reads_face(bytes, c.index), c.reads);
    }
}

TEST_F(Fonts, FacesTheLoaderRefusesArePassedOverForTheNextCandidate) {
    PrivateFonts fonts;
    unreadable_faces_for_symbols(fonts);
    // Ranked before the readable faces of their families.
    fonts.woff2(dejavu_sans, "a-dejavu");
    fonts.copy(powerline, "c-powerline.otf");
    fonts.use();
    const Toolkit toolkit;
    FontLibrary library;
    ASSERT_TRUE(library.found());
    ui::GlyphRequests glyphs;
    library.build(*ImGui::GetIO().Fonts, glyphs);
    const ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_TRUE(has_all(body, "◈↻▶ Straße"));

    glyphs.wanted = {branch_sign};
    EXPECT_TRUE(library.take_requests(glyphs));
    library.build(*ImGui::GetIO().Fonts, glyphs);
    EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(branch_sign), nullptr);
}

TEST_F(Fonts, WithoutAReadableBodyFaceTheToolkitsOwnFontIsUsed) {
    PrivateFonts fonts;
    fonts.woff2(dejavu_sans, "dejavu");
    fonts.use();
    const Toolkit toolkit;
    FontLibrary library;
    EXPECT_FALSE(library.found());
    ui::GlyphRequests glyphs;
    library.build(*ImGui::GetIO().Fonts, glyphs);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas.IsBuilt());
    EXPECT_EQ(std::string_view(atlas.ConfigData[0].Name).substr(0, 11), "ProggyClean");
}

// A clip title in session.json holding characters only unreadable faces have (a WOFF2 and a
// bitmap face, a Type 1 face): the window draws the clip list, builds the atlas again between
// frames as the shell does, and draws them as the fallback glyph.
TEST_F(Fonts, CharactersOnlyUnreadableFacesHaveAreDrawnAsTheFallbackGlyph) {
    PrivateFonts fonts;
    unreadable_faces_for_symbols(fonts);
    fonts.use();
    FontLibrary library;
    ASSERT_TRUE(library.found());

    const std::string branch = "main \xee\x82\xa0 branch";        // U+E0A0
    const std::string radical = "\xe2\x88\x9a\xef\xa3\xa5 root";  // √ U+F8E5
    const std::string hebrew = "שלום";  // beyond the start-up set: needs a new atlas
    engine::Session session;
    session.clips = {testing::clip(branch, 0, 10), testing::clip(radical, 10, 20),
                     testing::clip(hebrew, 20, 30)};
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
    for (const std::string& title : {branch, radical, hebrew})
        EXPECT_NE(h.find("Work/" + title), nullptr) << title;
    const ImFont* body = atlas.Fonts[0];
    EXPECT_TRUE(has_all(body, hebrew));
    for (ImWchar c : {branch_sign, radical_extender}) {
        EXPECT_EQ(body->FindGlyphNoFallback(c), nullptr);
        EXPECT_EQ(body->FindGlyph(c)->Codepoint, 0xFFFDu);
    }
    ASSERT_EQ(h.state().session.clips.size(), 3u);
    EXPECT_EQ(h.state().session.clips[0].title, branch);
    EXPECT_EQ(h.state().session.clips[1].title, radical);
    h.frame();  // drawn again, asked for never again
    EXPECT_TRUE(glyphs.wanted.empty());
}

}  // namespace
}  // namespace moxtel::app
