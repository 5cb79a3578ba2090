#include "platform/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_folder.hpp"

namespace moxtel::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

std::string error_text(const auto& result) {
    return result ? "ok" : result.error().text();
}

TEST(FilesTest, WriteCreatesOrTruncatesAndReadGivesEveryByte) {
    TempFolder tmp;
    const fs::path file = tmp / "data.bin";
    const std::string bytes("a\0b\xff\n", 5);
    ASSERT_TRUE(write_file(file, "a much longer first content"));
    ASSERT_TRUE(write_file(file, bytes));
    EXPECT_EQ(read_file(file).value_or("?"), bytes);

    ASSERT_TRUE(write_file(file, ""));
    EXPECT_EQ(read_file(file).value_or("?"), "");

    const std::string big(300000, 'x');
    ASSERT_TRUE(write_file(file, big));
    EXPECT_EQ(read_file(file).value_or("?"), big);
}

TEST(FilesTest, FailuresCarryTheSystemText) {
    TempFolder tmp;
    fs::create_directory(tmp / "dir");
    std::ofstream(tmp / "file") << "x";
    EXPECT_EQ(error_text(read_file(tmp / "missing")), "No such file or directory (os error 2)");
    EXPECT_EQ(error_text(read_file(tmp / "dir")), "Is a directory (os error 21)");
    EXPECT_EQ(error_text(write_file(tmp / "dir", "x")), "Is a directory (os error 21)");
    EXPECT_EQ(error_text(write_file(tmp / "no" / "such", "x")),
              "No such file or directory (os error 2)");
    EXPECT_EQ(error_text(write_file(tmp / "file" / "below", "x")), "Not a directory (os error 20)");
    EXPECT_EQ(error_text(delete_file(tmp / "missing")), "No such file or directory (os error 2)");
    EXPECT_EQ(error_text(rename_file(tmp / "missing", tmp / "other")),
              "No such file or directory (os error 2)");
}

TEST(FilesTest, ReadRegularFileRefusesEveryOtherKindWithoutWaiting) {
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "file", "bytes"));
    fs::create_directory(tmp / "dir");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);  // no writer: a plain open would wait
    fs::create_symlink("/dev/zero", tmp / "endless");
    EXPECT_EQ(read_regular_file(tmp / "file").value_or("?"), "bytes");
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"missing", "No such file or directory (os error 2)"},
        {"dir", "Is a directory (os error 21)"},
        {"fifo", "Invalid argument (os error 22)"},
        {"endless", "Invalid argument (os error 22)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(read_regular_file(tmp / c.name)), c.text) << c.name;
}

TEST(FilesTest, DeleteRemovesOnlyFiles) {
    TempFolder tmp;
    std::ofstream(tmp / "file") << "x";
    fs::create_directory(tmp / "dir");
    EXPECT_TRUE(delete_file(tmp / "file"));
    EXPECT_FALSE(fs::exists(tmp / "file"));
    EXPECT_EQ(error_text(delete_file(tmp / "dir")), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(tmp / "dir"));
}

TEST(FilesTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempFolder tmp;
    const fs::path file = tmp / "session.json";
    const fs::path twin = tmp / "session.tmp";
    ASSERT_TRUE(write_file(file, "old content that is longer"));
    ASSERT_TRUE(write_file_atomic(file, twin, "new"));
    EXPECT_EQ(read_file(file).value_or("?"), "new");
    EXPECT_FALSE(fs::exists(twin));
}

TEST(FilesTest, AtomicWriteFailureKeepsOldFileAndWrittenTemporary) {
    TempFolder tmp;
    // A non-empty folder where the file should go: the rename fails after the write.
    const fs::path file = tmp / "session.json";
    fs::create_directories(file / "inside");
    const fs::path twin = tmp / "session.tmp";
    auto result = write_file_atomic(file, twin, "new");
    EXPECT_EQ(error_text(result), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(twin).value_or("?"), "new");
    EXPECT_TRUE(fs::is_directory(file / "inside"));

    // The temporary cannot be written: the target is untouched.
    const fs::path other = tmp / "other.json";
    ASSERT_TRUE(write_file(other, "kept"));
    EXPECT_EQ(error_text(write_file_atomic(other, tmp / "missing" / "other.tmp", "new")),
              "No such file or directory (os error 2)");
    EXPECT_EQ(read_file(other).value_or("?"), "kept");
}

TEST(FilesTest, CreateFoldersMakesParentsAndAcceptsExisting) {
    TempFolder tmp;
    const fs::path deep = tmp / "a" / "b" / "c";
    EXPECT_TRUE(create_folders(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(create_folders(deep));
    EXPECT_TRUE(create_folders(tmp / "a" / "b" / "d" / ""));
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "b" / "d"));
    EXPECT_TRUE(create_folders(""));
}

TEST(FilesTest, CreateFoldersReportsWhatIsInTheWay) {
    TempFolder tmp;
    std::ofstream(tmp / "file") << "x";
    EXPECT_EQ(error_text(create_folders(tmp / "file")), "File exists (os error 17)");
    EXPECT_EQ(error_text(create_folders(tmp / "file" / "sub" / "deeper")),
              "Not a directory (os error 20)");
}

}  // namespace
}  // namespace moxtel::platform
