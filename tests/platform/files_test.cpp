#include "platform/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "../support/file_faults.hpp"
#include "../support/temp_folder.hpp"

namespace moxtel::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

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

TEST(FilesTest, ReplaceFileWritesWholeAndKeepsTheFileItReplaces) {
    TempFolder tmp;
    const fs::path file = tmp / "chosen";
    ASSERT_TRUE(replace_file(file, "first"));
    EXPECT_EQ(read_file(file).value_or("?"), "first");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(replace_file(file, "second, longer"));
    EXPECT_EQ(read_file(file).value_or("?"), "second, longer");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"chosen"});

    // Through links to their target, the links staying links: absolute, relative, dangling.
    fs::create_directory(tmp / "real");
    ASSERT_TRUE(write_file(tmp / "real" / "target", "old"));
    fs::create_symlink(tmp / "real" / "target", tmp / "absolute");
    fs::create_symlink("real/target", tmp / "relative");
    fs::create_symlink("real/later", tmp / "dangling");
    ASSERT_TRUE(replace_file(tmp / "absolute", "via absolute"));
    EXPECT_EQ(read_file(tmp / "real" / "target").value_or("?"), "via absolute");
    ASSERT_TRUE(replace_file(tmp / "relative", "via relative"));
    EXPECT_EQ(read_file(tmp / "real" / "target").value_or("?"), "via relative");
    ASSERT_TRUE(replace_file(tmp / "dangling", "made"));
    EXPECT_EQ(read_file(tmp / "real" / "later").value_or("?"), "made");
    for (const char* link : {"absolute", "relative", "dangling"})
        EXPECT_TRUE(fs::is_symlink(tmp / link)) << link;
    EXPECT_EQ(names_in(tmp / "real"), (std::vector<std::string>{"later", "target"}));
}

TEST(FilesTest, ReplaceFileRefusesWhatIsNotAFileWithoutWaiting) {
    TempFolder tmp;
    fs::create_directory(tmp / "dir");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", tmp / "device");
    fs::create_symlink("loop", tmp / "loop");
    const struct {
        fs::path path;
        const char* text;
    } cases[] = {
        {tmp / "dir", "Is a directory (os error 21)"},
        {tmp / "fifo", "Invalid argument (os error 22)"},
        {tmp / "device", "Invalid argument (os error 22)"},
        {tmp / "loop", "Too many levels of symbolic links (os error 40)"},
        {tmp / "missing" / "file", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        const std::string text = testing_support::without_waiting_on(
            tmp / "fifo", [&] { return error_text(replace_file(c.path, "x")); });
        EXPECT_EQ(text, c.text) << c.path;
    }
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"device", "dir", "fifo", "loop"}));
}

TEST(FilesTest, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
    TempFolder tmp;
    const fs::path file = tmp / "chosen.json";
    ASSERT_TRUE(write_file(file, "the editor's file"));
    std::string text;
    {
        // As a full disk would: the write stops part-way.
        testing_support::FileSizeLimit limit(8);
        text = error_text(replace_file(file, std::string(100, 'n')));
    }
    EXPECT_EQ(text, "File too large (os error 27)");
    EXPECT_EQ(read_file(file).value_or("?"), "the editor's file");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"chosen.json"});
}

// A folder that takes no new file: the chosen file is written in place when it can be, and a
// file that cannot be written stays as it is.
TEST(FilesTest, ReplaceFileWritesInPlaceOnlyWhereTheFolderTakesNoNewFile) {
    TempFolder tmp;
    const fs::path folder = tmp / "closed";
    fs::create_directory(folder);
    ASSERT_TRUE(write_file(folder / "writable", "old"));
    ASSERT_TRUE(write_file(folder / "read-only", "kept"));
    ASSERT_EQ(::chmod((folder / "writable").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((folder / "read-only").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    auto texts = testing_support::run_unprivileged([&] {
        return error_text(replace_file(folder / "writable", "new")) + "|" +
               error_text(replace_file(folder / "read-only", "new")) + "|" +
               error_text(replace_file(folder / "fresh", "new"));
    });
    ::chmod(folder.c_str(), 0755);
    if (!texts) GTEST_SKIP() << "cannot run a process without privileges";
    EXPECT_EQ(*texts, "ok|Permission denied (os error 13)|Permission denied (os error 13)");
    EXPECT_EQ(read_file(folder / "writable").value_or("?"), "new");
    EXPECT_EQ(read_file(folder / "read-only").value_or("?"), "kept");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"read-only", "writable"}));
}

TEST(FilesTest, RenameNoReplaceNeverReplaces) {
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "a", "a"));
    ASSERT_TRUE(write_file(tmp / "b", "b"));
    EXPECT_EQ(error_text(rename_no_replace(tmp / "a", tmp / "b")), "File exists (os error 17)");
    EXPECT_EQ(read_file(tmp / "a").value_or("?"), "a");
    EXPECT_EQ(read_file(tmp / "b").value_or("?"), "b");
    EXPECT_TRUE(rename_no_replace(tmp / "a", tmp / "c"));
    EXPECT_EQ(read_file(tmp / "c").value_or("?"), "a");
    EXPECT_FALSE(fs::exists(tmp / "a"));
    EXPECT_EQ(error_text(rename_no_replace(tmp / "a", tmp / "d")),
              "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace moxtel::platform
