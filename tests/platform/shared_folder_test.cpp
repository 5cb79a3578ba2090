#include "platform/shared_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../support/file_faults.hpp"
#include "../support/temp_folder.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"

namespace moxtel::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::TempFolder;

constexpr uid_t root = 0;
constexpr uid_t nobody = testing_support::nobody;
constexpr uid_t third = 1;

std::string error_text(const auto& result) {
    return result ? "ok" : result.error().text();
}

std::string refused(const std::string& name) {
    return name + " belongs to another user and is not followed";
}

void give(const fs::path& path, uid_t owner) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// How an entry looked: kind, identity, owner, bits and, for a file, its bytes.
std::string state_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                        std::to_string(st.st_uid);
    if (S_ISREG(st.st_mode)) state += " " + read_file(path).value_or("?");
    if (S_ISLNK(st.st_mode)) state += " " + fs::read_symlink(path).string();
    return state;
}

// Every name the program uses in its folder, each by the operation that uses it.
struct Use {
    const char* name;
    std::function<std::string(const fs::path& folder)> run;
    // A FIFO there would hold the operation whenever it is used.
    bool waits_on_fifo = false;
};

const std::vector<Use>& program_folder_uses() {
    static const std::vector<Use> uses = {
        {"session.json",
         [](const fs::path& f) {
             auto read = read_regular_file(f / "session.json", Guard::every_entry);
             return read ? "read" : read.error().text();
         }},
        {"request.json",
         [](const fs::path& f) {
             return error_text(write_file(f / "request.json", "request", Guard::every_entry));
         },
         true},
        {"session-tl.json",
         [](const fs::path& f) {
             return error_text(write_file_atomic(f / "session-tl.json", f / "session-tl.tmp",
                                                 "backup", {.bits = 0600}));
         }},
        {"moxtel.lock",
         [](const fs::path& f) {
             auto lock = open_lock_file(f / "moxtel.lock");
             return lock ? "opened" : lock.error().text();
         }},
        {"runtime",
         [](const fs::path& f) { return error_text(create_guarded_folder(f / "runtime")); }},
        {"response.json",
         [](const fs::path& f) {
             return error_text(delete_file(f / "response.json", Guard::every_entry));
         }},
        {"bridge.lua", [](const fs::path& f) { return error_text(check_entry(f / "bridge.lua")); }},
    };
    return uses;
}

// Each way round: root's program meets nobody's entries, and nobody's program root's, in a
// folder anyone may write to with the sticky bit set, made for the test. Regular files, links,
// folders and FIFOs alike are used only when they are the program user's own or the folder
// owner's; in any other folder they are never refused for their owner.
TEST(SharedFolderTest, AnotherUsersEntriesAreNeverUsedEitherWayRound) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    const struct {
        uid_t program;
        uid_t folder_owner;
        mode_t folder_bits;
        uid_t planter;
        bool used;
    } ways[] = {
        {root, third, 01777, nobody, false}, {root, root, 01777, nobody, false},
        {nobody, third, 01777, root, false}, {nobody, nobody, 01777, root, false},
        {root, nobody, 01777, nobody, true}, {nobody, root, 01777, root, true},
        {root, third, 01777, root, true},    {nobody, third, 0777, root, true},
        {root, third, 0777, nobody, true},   {nobody, third, 01775, root, true},
    };
    const char* kinds[] = {"file", "link", "folder", "fifo"};
    for (const auto& way : ways) {
        for (const char* kind : kinds) {
            const std::string name = std::to_string(way.program) + " meets " +
                                     std::to_string(way.planter) + "'s " + kind + " in " +
                                     std::to_string(way.folder_owner) + "'s folder";
            TempFolder tmp;
            ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
            const fs::path own = tmp / "own";
            fs::create_directory(own);
            ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
            give(own, way.program);
            ASSERT_TRUE(write_file(own / "private", "private"));
            ASSERT_EQ(::chmod((own / "private").c_str(), 0600), 0);
            give(own / "private", way.program);
            const fs::path shared = tmp / "shared";
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), way.folder_bits), 0);
            give(shared, way.folder_owner);

            std::vector<std::string> planted;
            for (const Use& use : program_folder_uses()) {
                if (use.waits_on_fifo && kind == std::string("fifo")) continue;
                const fs::path entry = shared / use.name;
                if (kind == std::string("file")) {
                    ASSERT_TRUE(write_file(entry, "planted"));
                    ASSERT_EQ(::chmod(entry.c_str(), 0666), 0);
                } else if (kind == std::string("link")) {
                    fs::create_symlink(own / "private", entry);
                } else if (kind == std::string("folder")) {
                    fs::create_directory(entry);
                    ASSERT_EQ(::chmod(entry.c_str(), 0777), 0);
                } else {
                    ASSERT_EQ(::mkfifo(entry.c_str(), 0666), 0);
                }
                give(entry, way.planter);
                planted.push_back(use.name);
            }
            std::vector<std::string> before;
            for (const std::string& entry : planted) before.push_back(state_of(shared / entry));
            const std::string private_before = state_of(own / "private");

            auto run = [&] {
                std::string texts;
                for (const Use& use : program_folder_uses()) {
                    if (use.waits_on_fifo && kind == std::string("fifo")) continue;
                    texts += use.run(shared) + "\n";
                }
                return texts;
            };
            const auto texts = testing_support::run_as(way.program, way.program, {}, run);
            ASSERT_TRUE(texts) << name;
            std::vector<std::string> lines;
            for (std::size_t from = 0, end; (end = texts->find('\n', from)) != std::string::npos;
                 from = end + 1)
                lines.push_back(texts->substr(from, end - from));
            ASSERT_EQ(lines.size(), planted.size()) << name << ": " << *texts;
            for (std::size_t i = 0; i < planted.size(); ++i) {
                if (way.used)
                    EXPECT_NE(lines[i], refused(planted[i])) << name << ", " << planted[i];
                else
                    EXPECT_EQ(lines[i], refused(planted[i])) << name;
            }
            if (way.used) continue;
            for (std::size_t i = 0; i < planted.size(); ++i)
                EXPECT_EQ(state_of(shared / planted[i]), before[i]) << name << ", " << planted[i];
            EXPECT_EQ(state_of(own / "private"), private_before) << name;
            std::vector<std::string> sorted = planted;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(names_in(shared), sorted) << name;
        }
    }
}

// Every link on the way is checked against the folder it is in, and the entry at the end
// against its own: the user's own link into a shared folder leads only to what may be used
// there.
TEST(SharedFolderTest, EachLinkOnTheWayIsCheckedAgainstItsOwnFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    TempFolder tmp;
    const fs::path program = tmp / "program";
    const fs::path shared = tmp / "shared";
    fs::create_directory(program);
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    give(shared, third);
    ASSERT_TRUE(write_file(tmp / "private", "private"));
    ASSERT_TRUE(write_file(shared / "planted", "planted"));
    give(shared / "planted", nobody);
    fs::create_symlink(tmp / "private", shared / "middle");
    give(shared / "middle", nobody);
    fs::create_symlink(shared / "planted", shared / "own-link");

    fs::create_symlink(shared / "middle", program / "session.json");
    fs::create_symlink(shared / "own-link", program / "moxtel.lock");
    fs::create_symlink(shared / "planted", program / "request.json");
    fs::create_symlink(shared / "middle", program / "runtime");
    EXPECT_EQ(error_text(read_regular_file(program / "session.json", Guard::every_entry)),
              refused("middle"));
    EXPECT_EQ(
        error_text(write_file_atomic(program / "session.json", program / "session.tmp", "new")),
        refused("middle"));
    EXPECT_EQ(error_text(open_lock_file(program / "moxtel.lock")), refused("planted"));
    EXPECT_EQ(error_text(write_file(program / "request.json", "new", Guard::every_entry)),
              refused("planted"));
    EXPECT_EQ(error_text(create_guarded_folder(program / "runtime")), refused("middle"));
    EXPECT_EQ(read_file(tmp / "private").value_or("?"), "private");
    EXPECT_EQ(read_file(shared / "planted").value_or("?"), "planted");
    EXPECT_EQ(names_in(program),
              (std::vector<std::string>{"moxtel.lock", "request.json", "runtime", "session.json"}));
    EXPECT_EQ(names_in(shared), (std::vector<std::string>{"middle", "own-link", "planted"}));
}

// session.json, runtime and moxtel.lock as the user's own links (to a synced folder, a RAM
// folder, a file not made yet), in a plain program folder and in a shared one: followed, each.
TEST(SharedFolderTest, TheUsersOwnLinksAreFollowedForEveryName) {
    for (const mode_t program_bits : {0755, 01777}) {
        TempFolder tmp;
        const fs::path program = tmp / "program";
        fs::create_directories(program);
        fs::create_directories(tmp / "synced");
        fs::create_directories(tmp / "ram" / "rt");
        ASSERT_EQ(::chmod(program.c_str(), program_bits), 0);
        ASSERT_TRUE(write_file(tmp / "synced" / "work.json", "old session"));
        fs::create_symlink(tmp / "synced" / "work.json", program / "session.json");
        fs::create_symlink("../ram/rt", program / "runtime");
        fs::create_symlink(tmp / "elsewhere.lock", program / "moxtel.lock");
        const std::string bits = std::to_string(program_bits);

        EXPECT_EQ(read_regular_file(program / "session.json", Guard::every_entry).value_or("?"),
                  "old session")
            << bits;
        EXPECT_TRUE(write_file_atomic(program / "session.json", program / "session.tmp", "new"))
            << bits;
        EXPECT_EQ(read_file(tmp / "synced" / "work.json").value_or("?"), "new") << bits;
        EXPECT_EQ(error_text(create_guarded_folder(program / "runtime")), "ok") << bits;
        EXPECT_EQ(error_text(write_file(program / "runtime" / "request.json", "request",
                                        Guard::every_entry)),
                  "ok")
            << bits;
        EXPECT_EQ(read_file(tmp / "ram" / "rt" / "request.json").value_or("?"), "request") << bits;
        auto lock = open_lock_file(program / "moxtel.lock");
        EXPECT_TRUE(lock && try_lock_exclusive(*lock)) << error_text(lock) << " " << bits;
        EXPECT_TRUE(fs::is_regular_file(tmp / "elsewhere.lock")) << bits;
        for (const char* name : {"session.json", "runtime", "moxtel.lock"})
            EXPECT_TRUE(fs::is_symlink(program / name)) << name << " " << bits;
        EXPECT_EQ(names_in(program),
                  (std::vector<std::string>{"moxtel.lock", "runtime", "session.json"}))
            << bits;
    }
}

// Two editors of one group share a program folder (2775, umask 002), as numeric users without
// accounts: each one's files and runtime serve the other. On a mount that shows another owner,
// the runtime folder is used as it is.
TEST(SharedFolderTest, ATeamFolderServesEveryMember) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as two users needs root";
    constexpr uid_t editor_a = 4101;
    constexpr uid_t editor_b = 4102;
    constexpr gid_t team = 4100;
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const fs::path program = tmp / "program";
    fs::create_directory(program);
    ASSERT_EQ(::chown(program.c_str(), root, team), 0);
    ASSERT_EQ(::chmod(program.c_str(), 02775), 0);
    auto work = [&] {
        ::umask(002);
        std::string texts = error_text(create_guarded_folder(program / "runtime"));
        texts += "|" + error_text(write_file(program / "runtime" / "request.json", "request",
                                             Guard::every_entry));
        texts += "|" +
                 error_text(delete_file(program / "runtime" / "response.json", Guard::every_entry));
        texts += "|" + error_text(write_file_atomic(program / "session.json",
                                                    program / "session.tmp", "session"));
        auto lock = open_lock_file(program / "moxtel.lock");
        texts += "|" + std::string(lock && try_lock_exclusive(*lock) ? "locked" : "not locked");
        return texts + "|" + error_text(check_entry(program / "bridge.lua"));
    };
    const std::string no_reply = "No such file or directory (os error 2)";
    EXPECT_EQ(testing_support::run_as(editor_a, team, {team}, work),
              "ok|ok|" + no_reply + "|ok|locked|ok");
    ASSERT_TRUE(write_file(program / "runtime" / "response.json", "reply"));
    ASSERT_EQ(::chown((program / "runtime" / "response.json").c_str(), editor_a, team), 0);
    EXPECT_EQ(testing_support::run_as(editor_b, team, {team}, work), "ok|ok|ok|ok|locked|ok");
    EXPECT_EQ(mode_of(program / "runtime"), 02775u);
    EXPECT_EQ(read_file(program / "runtime" / "request.json").value_or("?"), "request");
    EXPECT_EQ(read_file(program / "session.json").value_or("?"), "session");

    // A mount that shows every file as one other user's, world-writable.
    const fs::path mounted = tmp / "mounted";
    fs::create_directories(mounted / "runtime");
    ASSERT_EQ(::chmod((mounted / "runtime").c_str(), 0777), 0);
    give(mounted / "runtime", editor_a);
    EXPECT_EQ(error_text(create_guarded_folder(mounted / "runtime")), "ok");
    EXPECT_EQ(mode_of(mounted / "runtime"), 0777u);
}

// Whatever the umask, no one but the user and the group may write into a runtime it makes. An
// own runtime that anyone may write loses that, except one with the sticky bit, whose entries
// the rule guards, and a folder the user's own link leads to.
TEST(SharedFolderTest, TheRuntimeFolderIsNeverWritableByOthers) {
    const mode_t old_mask = ::umask(0);
    TempFolder tmp;
    fs::create_directories(tmp / "made" / "program");
    fs::create_directories(tmp / "open" / "runtime");
    fs::create_directories(tmp / "sticky" / "runtime");
    fs::create_directories(tmp / "linked");
    fs::create_directories(tmp / "ram");
    fs::create_symlink(tmp / "ram", tmp / "linked" / "runtime");
    ASSERT_EQ(::chmod((tmp / "open" / "runtime").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((tmp / "sticky" / "runtime").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((tmp / "ram").c_str(), 0777), 0);
    const struct {
        const char* folder;
        mode_t bits;
    } cases[] = {
        {"made/program/runtime", 0775}, {"made/missing/runtime", 0775}, {"open/runtime", 0775},
        {"sticky/runtime", 01777},      {"linked/runtime", 0777},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(create_guarded_folder(tmp / c.folder)), "ok") << c.folder;
        struct stat st {};
        ASSERT_EQ(::stat((tmp / c.folder).c_str(), &st), 0) << c.folder;
        EXPECT_EQ(st.st_mode & 07777, c.bits) << c.folder;
    }
    ::umask(old_mask);
}

// Only a folder will do: a file in its place fails with the system's text, a link to one is
// never a way around that.
TEST(SharedFolderTest, ARuntimeThatIsNoFolderFails) {
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "file", "x"));
    fs::create_symlink(tmp / "file", tmp / "linked");
    fs::create_symlink("loop", tmp / "loop");
    EXPECT_EQ(error_text(create_guarded_folder(tmp / "file")), "File exists (os error 17)");
    EXPECT_EQ(error_text(create_guarded_folder(tmp / "linked")), "File exists (os error 17)");
    EXPECT_EQ(error_text(create_guarded_folder(tmp / "loop")),
              "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(error_text(create_guarded_folder(tmp / "file" / "below")),
              "Not a directory (os error 20)");
    EXPECT_EQ(read_file(tmp / "file").value_or("?"), "x");
}

}  // namespace
}  // namespace moxtel::platform
