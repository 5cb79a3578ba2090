#include "platform/exe_dir.hpp"

#include <gtest/gtest.h>

namespace moxtel::platform {
namespace {

TEST(ExeDirTest, PathIsThisTestProgramAndFolderHoldsIt) {
    auto path = executable_path();
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "moxtel_platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));

    auto dir = executable_dir();
    ASSERT_TRUE(dir) << dir.error().text();
    EXPECT_EQ(*dir, path->parent_path());
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
}

}  // namespace
}  // namespace moxtel::platform
