#include "app/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/text/unicode.hpp"

namespace moxtel::app {
namespace {

class Fonts : public ::testing::Test {
  protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override {
        ImGui::DestroyContext();
        // fontconfig keeps its configuration until told to let go: the leak check would
        // count it.
        FcFini();
    }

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

}  // namespace
}  // namespace moxtel::app
