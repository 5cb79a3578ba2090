#include "platform/file_dialogs.hpp"

#include <fnmatch.h>

#include <gtest/gtest.h>

namespace moxtel::platform {
namespace {

bool matches(const std::string& pattern, const char* name) {
    return ::fnmatch(pattern.c_str(), name, 0) == 0;
}

TEST(FileDialogs, ExtensionPatternsMatchAnyLetterCase) {
    EXPECT_EQ(extension_pattern("srt"), "*.[sS][rR][tT]");
    EXPECT_EQ(extension_pattern("JSON"), "*.[jJ][sS][oO][nN]");
    EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
    EXPECT_EQ(extension_pattern("a?"), "*.[aA][?]");
    const std::string srt = extension_pattern("srt");
    for (const char* name : {"film.srt", "FILM.SRT", "Film.Srt", "a.b.sRt"})
        EXPECT_TRUE(matches(srt, name)) << name;
    for (const char* name : {"film.srt.bak", "film.st", "filmsrt", "film.vtt"})
        EXPECT_FALSE(matches(srt, name)) << name;
}

TEST(FileDialogs, OpenDialogsAlsoOfferAllFiles) {
    const FileFilter subtitles{"Subtitles", {"srt", "vtt"}};
    ASSERT_EQ(dialog_filters(subtitles, true),
              (std::vector<FilterPatterns>{{"Subtitles", {"*.[sS][rR][tT]", "*.[vV][tT][tT]"}},
                                           {"All files", {"*"}}}));
    EXPECT_EQ(dialog_filters(FileFilter{"Recipe", {"json"}}, false),
              (std::vector<FilterPatterns>{{"Recipe", {"*.[jJ][sS][oO][nN]"}}}));
    EXPECT_TRUE(matches(dialog_filters(subtitles, true)[1].patterns[0], "recipe-without-ending"));
}

}  // namespace
}  // namespace moxtel::platform
