#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "../support/file_faults.hpp"
#include "../support/temp_folder.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"

namespace moxtel::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

TEST(FileLockTest, OneHolderAtATimeUntilTheFileCloses) {
    TempFolder tmp;
    const fs::path path = tmp / "moxtel.lock";
    auto first = open_lock_file(path);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(try_lock_exclusive(*first));

    {
        // A second opener, even in this process, is refused while the first holds it.
        auto second = open_lock_file(path);
        ASSERT_TRUE(second);
        EXPECT_FALSE(try_lock_exclusive(*second));
    }
    // Closing that second descriptor did not release the first one's lock.
    auto third = open_lock_file(path);
    ASSERT_TRUE(third);
    EXPECT_FALSE(try_lock_exclusive(*third));

    *first = LockFile(-1);
    EXPECT_TRUE(try_lock_exclusive(*third));
}

TEST(FileLockTest, ExistingContentIsNeverTruncated) {
    TempFolder tmp;
    const fs::path path = tmp / "moxtel.lock";
    std::ofstream(path) << "left from an earlier run";
    auto lock = open_lock_file(path);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(try_lock_exclusive(*lock));
    EXPECT_EQ(read_file(path).value_or("?"), "left from an earlier run");
}

TEST(FileLockTest, OpenFailureCarriesTheSystemText) {
    TempFolder tmp;
    auto lock = open_lock_file(tmp / "missing" / "moxtel.lock");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text(), "No such file or directory (os error 2)");
    fs::create_directory(tmp / "dir");
    EXPECT_EQ(open_lock_file(tmp / "dir").error().text(), "Is a directory (os error 21)");
}

// Only a regular file is taken, and a FIFO never holds the start. The user's own link is
// followed, to a file there or one not made yet; what the shared-folder rule refuses is in
// shared_folder_test.
TEST(FileLockTest, OnlyARegularFileIsOpenedThroughTheUsersOwnLinks) {
    TempFolder tmp;
    fs::create_directory(tmp / "elsewhere");
    ASSERT_TRUE(write_file(tmp / "elsewhere" / "existing", "kept"));
    const fs::path folder = tmp / "app";
    fs::create_directory(folder);
    const struct {
        const char* kind;
        std::function<void(const fs::path&)> make;
        const char* text;
    } cases[] = {
        {"link to a new file",
         [&](const fs::path& lock) { fs::create_symlink(tmp / "elsewhere" / "made", lock); },
         "locked"},
        {"link to a file",
         [&](const fs::path& lock) { fs::create_symlink("../elsewhere/existing", lock); },
         "locked"},
        {"FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
         "not a regular file"},
        {"socket", [](const fs::path& lock) { testing_support::make_socket(lock); },
         "not a regular file"},
        {"link to a FIFO",
         [&](const fs::path& lock) {
             ASSERT_EQ(::mkfifo((tmp / "elsewhere" / "fifo").c_str(), 0600), 0);
             fs::create_symlink(tmp / "elsewhere" / "fifo", lock);
         },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        const fs::path lock = folder / "moxtel.lock";
        c.make(lock);
        const std::string text = testing_support::without_waiting_on(lock, [&] {
            auto opened = open_lock_file(lock);
            if (!opened) return opened.error().text();
            return std::string(try_lock_exclusive(*opened) ? "locked" : "not locked");
        });
        EXPECT_EQ(text, c.text) << c.kind;
        fs::remove(lock);
    }
    EXPECT_EQ(testing_support::names_in(tmp / "elsewhere"),
              (std::vector<std::string>{"existing", "fifo", "made"}));
    EXPECT_EQ(read_file(tmp / "elsewhere" / "existing").value_or("?"), "kept");
    EXPECT_EQ(read_file(tmp / "elsewhere" / "made").value_or("?"), "");
}

TEST(FileLockTest, StartedChildrenDoNotInheritTheLock) {
    TempFolder tmp;
    const fs::path path = tmp / "moxtel.lock";
    auto lock = open_lock_file(path);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(try_lock_exclusive(*lock));
    auto child = start_child(ChildSpec{"/bin/sh", {"-c", "sleep 5"}, {}});
    ASSERT_TRUE(child);

    *lock = LockFile(-1);
    auto again = open_lock_file(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(try_lock_exclusive(*again));

    (void)child->terminate();
    (void)child->wait();
}

}  // namespace
}  // namespace moxtel::platform
