#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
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
    testing_support::make_socket(tmp / "socket");
    EXPECT_EQ(read_regular_file(tmp / "file").value_or("?"), "bytes");
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"missing", "No such file or directory (os error 2)"},
        {"dir", "not a regular file"},
        {"fifo", "not a regular file"},
        {"endless", "not a regular file"},
        {"socket", "not a regular file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(read_regular_file(tmp / c.name)), c.text) << c.name;
}

TEST(FilesTest, ReadRegularFileRefusesAFileAboveItsBoundBeforeReadingIt) {
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "small", std::string(1024, 'x')));
    // Sparse: 3 GiB that would take seconds and all that memory to read.
    { std::ofstream(tmp / "huge") << "x"; }
    fs::resize_file(tmp / "huge", std::uintmax_t{3} << 30);
    EXPECT_EQ(read_regular_file(tmp / "small", Guard::links, 1024).value_or("?").size(), 1024u);
    EXPECT_EQ(error_text(read_regular_file(tmp / "small", Guard::links, 1023)),
              "File too large (os error 27)");
    EXPECT_EQ(error_text(read_regular_file(tmp / "huge", Guard::links, 1 << 20)),
              "File too large (os error 27)");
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

// A folder that takes no new file fails the write, also when the chosen file itself could be
// written: written in place, a file size limit (as a full disk) would leave it torn.
TEST(FilesTest, ReplaceFileNeverWritesInPlace) {
    TempFolder tmp;
    const fs::path folder = tmp / "closed";
    fs::create_directory(folder);
    const std::string old_text(600, 'o');
    ASSERT_TRUE(write_file(folder / "writable", old_text));
    ASSERT_TRUE(write_file(folder / "read-only", "kept"));
    ASSERT_EQ(::chmod((folder / "writable").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((folder / "read-only").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    auto texts = testing_support::run_unprivileged([&] {
        testing_support::FileSizeLimit limit(4096);
        return error_text(replace_file(folder / "writable", std::string(10000, 'n'))) + "|" +
               error_text(replace_file(folder / "read-only", "new")) + "|" +
               error_text(replace_file(folder / "fresh", "new"));
    });
    ::chmod(folder.c_str(), 0755);
    if (!texts) GTEST_SKIP() << "cannot run a process without privileges";
    EXPECT_EQ(*texts,
              "Permission denied (os error 13)|Permission denied (os error 13)|"
              "Permission denied (os error 13)");
    const std::string left = read_file(folder / "writable").value_or("?");
    EXPECT_TRUE(left == old_text) << left.size() << " bytes, starting " << left.substr(0, 8);
    EXPECT_EQ(read_file(folder / "read-only").value_or("?"), "kept");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"read-only", "writable"}));
}

// The bits of every "*.tmp" file in one folder at the moment a write fails on the file size
// limit: what another user could open while a temporary is being written.
class TemporaryBitsMidWrite {
  public:
    explicit TemporaryBitsMidWrite(const fs::path& folder) {
        folder.native().copy(folder_, sizeof folder_ - 1);
        count_ = 0;
        struct sigaction action {};
        action.sa_handler = note_bits;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGXFSZ, &action, &old_action_);
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        const rlimit limit{8, old_limit_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    TemporaryBitsMidWrite(const TemporaryBitsMidWrite&) = delete;
    TemporaryBitsMidWrite& operator=(const TemporaryBitsMidWrite&) = delete;
    ~TemporaryBitsMidWrite() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        ::sigaction(SIGXFSZ, &old_action_, nullptr);
    }
    [[nodiscard]] std::vector<mode_t> bits() const { return {bits_, bits_ + count_}; }

  private:
    // Runs inside the failing write, with system calls only.
    static void note_bits(int) {
        const int dir = ::open(folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        alignas(8) char buffer[4096];
        for (ssize_t n; (n = ::getdents64(dir, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const std::size_t length = std::strlen(entry->d_name);
                struct stat st {};
                if (length > 4 && std::strcmp(entry->d_name + length - 4, ".tmp") == 0 &&
                    ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && count_ < 8) {
                    const int noted = count_;
                    bits_[noted] = st.st_mode & 07777;
                    count_ = noted + 1;
                }
            }
        }
        ::close(dir);
    }

    static inline char folder_[4096] = {};
    static inline mode_t bits_[8] = {};
    static inline volatile sig_atomic_t count_ = 0;
    struct sigaction old_action_ {};
    rlimit old_limit_{};
};

// Created for the owner alone, they take the target's bits only when whole; a new file gets
// what a plain create gives.
TEST(FilesTest, TemporariesStayTheOwnersAloneUntilWhole) {
    const mode_t old_mask = ::umask(002);
    const struct {
        const char* writer;
        std::function<VoidResult(const fs::path&, std::string_view)> write;
    } writers[] = {
        {"replace_file",
         [](const fs::path& file, std::string_view bytes) { return replace_file(file, bytes); }},
        {"write_file_atomic",
         [](const fs::path& file, std::string_view bytes) {
             return write_file_atomic(file, fs::path(file).replace_extension("tmp"), bytes);
         }},
    };
    const struct {
        std::optional<mode_t> existing;
        mode_t after;
    } targets[] = {{std::nullopt, 0664}, {0640, 0640}, {0604, 0604}};
    for (const auto& w : writers) {
        for (const auto& t : targets) {
            TempFolder tmp;
            const fs::path file = tmp / "chosen.json";
            if (t.existing) {
                ASSERT_TRUE(write_file(file, "old"));
                ASSERT_EQ(::chmod(file.c_str(), *t.existing), 0);
            }
            std::vector<mode_t> seen;
            {
                TemporaryBitsMidWrite probe(tmp.path());
                EXPECT_EQ(error_text(w.write(file, std::string(100, 'n'))),
                          "File too large (os error 27)");
                seen = probe.bits();
            }
            EXPECT_EQ(seen, std::vector<mode_t>{0600}) << w.writer << " " << t.after;
            ASSERT_TRUE(w.write(file, "new")) << w.writer;
            EXPECT_EQ(read_file(file).value_or("?"), "new");
            EXPECT_EQ(mode_of(file), t.after) << w.writer;
        }
    }
    ::umask(old_mask);
}

// A twin left by an earlier failure may be wider than the file, or open in another process:
// the new content goes to a new twin, which that process never sees.
TEST(FilesTest, AtomicWriteNeverReusesALeftoverTwin) {
    TempFolder tmp;
    const fs::path file = tmp / "session.json";
    const fs::path twin = tmp / "session.tmp";
    ASSERT_TRUE(write_file(file, "old"));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(write_file(twin, "stale"));
    ASSERT_EQ(::chmod(twin.c_str(), 0666), 0);
    const int reader = ::open(twin.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(write_file_atomic(file, twin, "the new session"));
    char seen[32] = {};
    const ssize_t n = ::pread(reader, seen, sizeof seen, 0);
    ::close(reader);
    EXPECT_EQ(std::string(seen, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "stale");
    EXPECT_EQ(read_file(file).value_or("?"), "the new session");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"session.json"});
}

// A link (to a synced folder, say) stays a link; the temporary goes beside its target.
TEST(FilesTest, AtomicWriteReplacesALinksTargetAndKeepsTheLink) {
    TempFolder tmp;
    fs::create_directory(tmp / "synced");
    ASSERT_TRUE(write_file(tmp / "synced" / "moxtel.json", "old"));
    ASSERT_EQ(::chmod((tmp / "synced" / "moxtel.json").c_str(), 0640), 0);
    fs::create_symlink("synced/moxtel.json", tmp / "session.json");
    ASSERT_TRUE(write_file_atomic(tmp / "session.json", tmp / "session.tmp", "new"));
    EXPECT_TRUE(fs::is_symlink(tmp / "session.json"));
    EXPECT_EQ(read_file(tmp / "synced" / "moxtel.json").value_or("?"), "new");
    EXPECT_EQ(mode_of(tmp / "synced" / "moxtel.json"), 0640u);
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"session.json", "synced"}));
    EXPECT_EQ(names_in(tmp / "synced"), std::vector<std::string>{"moxtel.json"});
}

// How an entry looked: kind, identity, bits and, for a file, its bytes.
std::string state_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino);
    if (S_ISREG(st.st_mode)) state += " " + read_file(path).value_or("?");
    return state;
}

// Whatever has the temporary's name, other than a file of the writer's own, never blocks the
// write and is left as it was: the bytes go through a fresh hidden name, which a failure
// removes.
TEST(FilesTest, ATakenTemporaryNameNeverBlocksTheWrite) {
    struct Case {
        const char* kind;
        std::function<void(const fs::path& twin)> make;
    };
    std::vector<Case> cases = {
        {"folder",
         [](const fs::path& twin) {
             fs::create_directories(twin / "inside");
             ASSERT_EQ(::chmod(twin.c_str(), 07777), 0);
         }},
        {"FIFO", [](const fs::path& twin) { ASSERT_EQ(::mkfifo(twin.c_str(), 0666), 0); }},
        {"link", [](const fs::path& twin) { fs::create_symlink("elsewhere", twin); }},
        {"dangling link", [](const fs::path& twin) { fs::create_symlink("nowhere", twin); }},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's file", [](const fs::path& twin) {
                             ASSERT_TRUE(write_file(twin, "theirs"));
                             ASSERT_EQ(::chown(twin.c_str(), testing_support::nobody, 0), 0);
                         }});
    }
    for (const auto& c : cases) {
        TempFolder tmp;
        const fs::path file = tmp / "session.json";
        const fs::path twin = tmp / "session.tmp";
        ASSERT_TRUE(write_file(tmp / "elsewhere", "kept"));
        ASSERT_TRUE(write_file(file, "old"));
        c.make(twin);
        const std::string twin_before = state_of(twin);
        const auto names_before = names_in(tmp.path());
        EXPECT_EQ(error_text(write_file_atomic(file, twin, "new")), "ok") << c.kind;
        EXPECT_EQ(read_file(file).value_or("?"), "new") << c.kind;
        EXPECT_EQ(state_of(twin), twin_before) << c.kind;
        EXPECT_EQ(read_file(tmp / "elsewhere").value_or("?"), "kept") << c.kind;
        EXPECT_EQ(names_in(tmp.path()), names_before) << c.kind;

        // A failed rename takes the hidden temporary with it.
        ASSERT_TRUE(fs::remove(file));
        fs::create_directories(file / "inside");
        EXPECT_EQ(error_text(write_file_atomic(file, twin, "new")), "Is a directory (os error 21)")
            << c.kind;
        EXPECT_EQ(state_of(twin), twin_before) << c.kind;
        EXPECT_EQ(names_in(tmp.path()), names_before) << c.kind;
    }
}

// A session is data: whatever bits the file it replaces has, only read and write pass on, and
// only from a regular file with no other name; another name of it may be a program. Given bits
// lose the same.
TEST(FilesTest, OnlyTheSessionItselfPassesOnItsBits) {
    const mode_t old_mask = ::umask(022);
    TempFolder tmp;
    const fs::path program = tmp / "program";
    fs::create_directory(program);
    ASSERT_TRUE(write_file(program / "set-id", "#!/bin/sh\n"));
    ASSERT_EQ(::chmod((program / "set-id").c_str(), 06755), 0);
    const struct {
        const char* kind;
        std::function<void(const fs::path& file)> make;
        std::optional<unsigned> data_bits;
        AtomicWrite how;
        mode_t after;
    } cases[] = {
        {"a set-id program",
         [](const fs::path& file) {
             ASSERT_TRUE(write_file(file, "old"));
             ASSERT_EQ(::chmod(file.c_str(), 06775), 0);
         },
         0664,
         {},
         0664},
        {"a private file",
         [](const fs::path& file) {
             ASSERT_TRUE(write_file(file, "old"));
             ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
         },
         0600,
         {},
         0600},
        {"a hard link to a set-id program",
         [&](const fs::path& file) { fs::create_hard_link(program / "set-id", file); },
         std::nullopt,
         {},
         0644},
        {"a folder",
         [](const fs::path& file) { fs::create_directory(file); },
         std::nullopt,
         {},
         0644},
        {"nothing", [](const fs::path&) {}, std::nullopt, {}, 0644},
        {"given bits", [](const fs::path&) {}, std::nullopt, {.bits = 07777}, 0666},
    };
    for (const auto& c : cases) {
        const fs::path file = program / "session.json";
        c.make(file);
        EXPECT_EQ(data_bits(file), c.data_bits) << c.kind;
        if (fs::is_directory(file)) {
            // A folder put there after the start: its bits name what another backup takes.
            ASSERT_EQ(::chmod(file.c_str(), 07777), 0);
            EXPECT_EQ(data_bits(file), std::nullopt) << c.kind;
            ASSERT_TRUE(fs::remove(file));
        }
        ASSERT_TRUE(write_file_atomic(file, program / "session.tmp", "new", c.how)) << c.kind;
        EXPECT_EQ(mode_of(file), c.after) << c.kind;
        EXPECT_EQ(read_file(file).value_or("?"), "new") << c.kind;
        ASSERT_TRUE(fs::remove(file));
    }
    EXPECT_EQ(mode_of(program / "set-id"), 06755u);
    EXPECT_EQ(read_file(program / "set-id").value_or("?"), "#!/bin/sh\n");
    EXPECT_EQ(names_in(program), std::vector<std::string>{"set-id"});
    ::umask(old_mask);
}

// The writer's own owner for given bits (a backup): the file that had the name passes nothing
// on. Without them, the replaced session passes its owner on where allowed.
TEST(FilesTest, GivenBitsNeverTakeTheReplacedFilesOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    TempFolder tmp;
    for (const char* name : {"session-tl.json", "session.json"}) {
        ASSERT_TRUE(write_file(tmp / name, "theirs"));
        ASSERT_EQ(::chown((tmp / name).c_str(), testing_support::nobody, 100), 0);
    }
    ASSERT_TRUE(
        write_file_atomic(tmp / "session-tl.json", tmp / "session-tl.tmp", "mine", {.bits = 0600}));
    ASSERT_TRUE(write_file_atomic(tmp / "session.json", tmp / "session.tmp", "mine"));
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "session-tl.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((tmp / "session.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, testing_support::nobody);
    EXPECT_EQ(st.st_gid, 100u);
}

// In a folder anyone may write to with the sticky bit set (as /tmp), a link is followed only
// when it is the writer's own or the folder owner's, as the kernel follows links. Run without
// privileges: the folders belong to root, one link to a third user.
TEST(FilesTest, LinksInSharedFoldersAreFollowedOnlyAsTheKernelWould) {
    constexpr uid_t nobody = 65534;
    constexpr uid_t other = 1;
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const fs::path real = tmp / "real";
    fs::create_directory(real);
    ASSERT_EQ(::chmod(real.c_str(), 0777), 0);
    const struct {
        const char* folder;
        mode_t folder_bits;
        uid_t link_owner;
        const char* text;
    } cases[] = {
        {"shared", 01777, other, "link-0 belongs to another user and is not followed"},
        {"shared", 01777, nobody, "ok"},
        {"shared", 01777, 0, "ok"},  // the folder's owner
        {"open", 0777, other, "ok"},
        {"sticky", 01775, other, "ok"},
    };
    std::vector<fs::path> links;
    for (const auto& c : cases) {
        const fs::path folder = tmp / c.folder;
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_bits), 0);
        const std::string name = "link-" + std::to_string(links.size());
        ASSERT_TRUE(write_file(real / name, "old"));
        ASSERT_EQ(::chmod((real / name).c_str(), 0666), 0);
        fs::create_symlink(real / name, folder / name);
        ASSERT_EQ(::lchown((folder / name).c_str(), c.link_owner, c.link_owner), 0);
        links.push_back(folder / name);
    }
    auto texts = testing_support::run_unprivileged([&] {
        std::string joined;
        for (const fs::path& link : links) joined += error_text(replace_file(link, "new")) + "|";
        // session.json written through its twin takes the same way through a link.
        return joined + error_text(write_file_atomic(links[0], tmp / "shared" / "twin.tmp", "new"));
    });
    if (!texts) GTEST_SKIP() << "cannot run a process without privileges";
    std::string expected;
    for (const auto& c : cases) expected += std::string(c.text) + "|";
    EXPECT_EQ(*texts, expected + cases[0].text);
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_TRUE(fs::is_symlink(links[i])) << i;
        EXPECT_EQ(read_file(links[i]).value_or("?"),
                  cases[i].text == std::string("ok") ? "new" : "old")
            << i;
    }
    EXPECT_EQ(names_in(tmp / "shared"), (std::vector<std::string>{"link-0", "link-1", "link-2"}));
}

// Each way round: the program as root meets nobody's link, and as nobody root's or a third
// user's. In a folder anyone may write to with the sticky bit set, a link is followed, for
// reading as for writing, only when it is the follower's own or the folder owner's.
TEST(FilesTest, ForeignLinksInSharedFoldersAreNeitherReadNorWrittenEitherWayRound) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    constexpr uid_t root = 0;
    constexpr uid_t nobody = testing_support::nobody;
    constexpr uid_t third = 1;
    const std::string refused = "session.json belongs to another user and is not followed";
    const struct {
        uid_t follower;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {root, root, nobody, false},   {root, third, nobody, false}, {root, root, root, true},
        {root, nobody, nobody, true},  {nobody, root, third, false}, {nobody, third, root, false},
        {nobody, nobody, root, false}, {nobody, root, root, true},   {nobody, root, nobody, true},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.follower) + " in " +
                                 std::to_string(c.folder_owner) + "'s folder, link of " +
                                 std::to_string(c.link_owner);
        TempFolder tmp;
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        const fs::path shared = tmp / "shared";
        const fs::path own = tmp / "own";
        fs::create_directory(shared);
        fs::create_directory(own);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        ASSERT_EQ(::chown(own.c_str(), c.follower, c.follower), 0);
        const fs::path target = own / "private.json";
        ASSERT_TRUE(write_file(target, "private"));
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        ASSERT_EQ(::chown(target.c_str(), c.follower, c.follower), 0);
        const fs::path link = shared / "session.json";
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

        auto follow = [&] {
            auto read = read_regular_file(link);
            std::string texts = read ? *read : read.error().text();
            texts += "|" + error_text(write_file(link, "w"));
            texts += "|" + error_text(replace_file(link, "r"));
            return texts + "|" + error_text(write_file_atomic(link, shared / "session.tmp", "a"));
        };
        const auto texts =
            c.follower == root ? follow() : testing_support::run_unprivileged(follow);
        if (!texts) GTEST_SKIP() << "cannot run a process without privileges";
        EXPECT_EQ(*texts, c.followed ? "private|ok|ok|ok"
                                     : refused + "|" + refused + "|" + refused + "|" + refused)
            << name;
        EXPECT_EQ(read_file(target).value_or("?"), c.followed ? "a" : "private") << name;
        EXPECT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"session.json"}) << name;
    }
}

// Replaced by a user who may not give it away, a file keeps its group where that user
// belongs to it.
TEST(FilesTest, AReplacedFileKeepsItsGroupWhenItsOwnerCannotBeKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    constexpr gid_t group = 100;
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
    for (const char* name : {"chosen.json", "session.json"}) {
        ASSERT_TRUE(write_file(tmp / name, "old"));
        ASSERT_EQ(::chown((tmp / name).c_str(), 0, group), 0);
        ASSERT_EQ(::chmod((tmp / name).c_str(), 0666), 0);
    }
    auto texts = testing_support::run_unprivileged(
        [&] {
            return error_text(replace_file(tmp / "chosen.json", "new")) + "|" +
                   error_text(write_file_atomic(tmp / "session.json", tmp / "session.tmp", "new"));
        },
        {group});
    if (!texts) GTEST_SKIP() << "cannot run a process without privileges";
    EXPECT_EQ(*texts, "ok|ok");
    for (const char* name : {"chosen.json", "session.json"}) {
        struct stat st {};
        ASSERT_EQ(::stat((tmp / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, testing_support::nobody) << name;
        EXPECT_EQ(st.st_gid, group) << name;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
        EXPECT_EQ(read_file(tmp / name).value_or("?"), "new") << name;
    }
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
