/*
 * Tests ChildProcess on Linux by starting /bin/sh scripts that inspect their own state through
 * /proc and exit 0 when every check holds. start_child turns a ChildSpec of program, arguments and
 * environment overrides into a handle. wait and try_wait give an ExitStatus and keep returning it
 * once the child is reaped. terminate ends the child together with the rest of its process group.
 * The helpers poll the process table, or a pid file the script writes, against a deadline, so a
 * stuck child fails a test instead of hanging it. Handles that are empty or moved from must report
 * ECHILD text and never act on any process.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "../support/temp_folder.hpp"
#include "platform/files.hpp"

namespace moxtel::platform {

// Readable failure messages.
void PrintTo(const ExitStatus& status, std::ostream* os) {
    *os << (status.kind == ExitStatus::Kind::exited ? "exited " : "signaled ") << status.value;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempFolder;

// Aborts the whole test binary if the start fails, since every caller needs a live child to go on.
ChildProcess start_or_fail(ChildSpec launch) {
    auto child = start_child(launch);
    EXPECT_TRUE(child) << child.error().text();
    if (!child) std::abort();
    return std::move(*child);
}

// Runs the script with sh -c, keeping any environment set in launch; a failed wait is reported and
// becomes exit code 999, which no shell exit code can equal.
ExitStatus run_shell(const std::string& script, ChildSpec launch = {}) {
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    ChildProcess child = start_or_fail(launch);
    auto status = child.wait();
    EXPECT_TRUE(status) << status.error().text();
    return status.value_or(ExitStatus{ExitStatus::Kind::exited, 999});
}

ExitStatus exited(std::uint32_t code) {
    return {ExitStatus::Kind::exited, code};
}

// Polls until the process with this id is gone (reaped by whoever owns it).
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 only checks that the process exists; ESRCH means no such process.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Polls until the process with this id has ended: gone, or a zombie that its new parent has yet
// to reap.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A missing stat file means the process is gone. The state letter comes after the last
        // closing parenthesis and a space, because the command name in parentheses may itself
        // contain parentheses.
        auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) return true;
        const std::size_t paren = stat->rfind(')');
        if (paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The id a shell child wrote to `path` once it is complete (ends with a line feed).
pid_t written_pid(const fs::path& path) {
    // Gives up after ten seconds and returns -1 if the file never gains its final line feed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto text = read_file(path);
        if (text && !text->empty() && text->back() == '\n') return std::stoi(*text);
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Codes up to the 32-bit signed maximum print in decimal, and larger ones in hex.
TEST(ChildProcessTest, ExitStatusTexts) {
    const struct {
        ExitStatus status;
        const char* text;
    } cases[] = {
        {exited(0), "exit code: 0"},
        {exited(1), "exit code: 1"},
        {exited(255), "exit code: 255"},
        {exited(0x7fffffff), "exit code: 2147483647"},
        {exited(0x80000000), "exit code: 0x80000000"},
        {exited(0xc0000005), "exit code: 0xc0000005"},
        {{ExitStatus::Kind::signaled, 9}, "signal: 9"},
        {{ExitStatus::Kind::signaled, 15}, "signal: 15"},
    };
    for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.status), c.text);
}

TEST(ChildProcessTest, ExitCodesAndSignalsAreReported) {
    EXPECT_EQ(run_shell("exit 0"), exited(0));
    EXPECT_EQ(run_shell("exit 3"), exited(3));
    EXPECT_EQ(run_shell("exit 255"), exited(255));
    // $$ is the shell itself, so it dies by SIGTERM and reports a signal, not an exit code.
    EXPECT_EQ(run_shell("kill -TERM $$"), (ExitStatus{ExitStatus::Kind::signaled, SIGTERM}));
    EXPECT_TRUE(run_shell("true").success());
    EXPECT_FALSE(run_shell("kill -KILL $$").success());
}

TEST(ChildProcessTest, ArgumentsAreEachOneArgumentAndBareNamesUsePath) {
    ChildSpec launch;
    launch.program = "sh";
    // The zero argument becomes $0, so $# counts only the two after it; a string containing a
    // space and an empty string must each stay one argument, and the bare name sh is found through
    // PATH.
    launch.args = {"-c", R"(test "$#" = 2 && test "$1" = "two words" && test "$2" = "")", "zero",
                   "two words", ""};
    ChildProcess child = start_or_fail(launch);
    EXPECT_EQ(child.wait().value_or(exited(999)), exited(0));
}

TEST(ChildProcessTest, EnvironmentIsInheritedWithOverridesReplacingSameNames) {
    ::setenv("MOXTEL_TEST_INHERITED", "kept", 1);
    ::setenv("MOXTEL_TEST_REPLACED", "old", 1);
    ChildSpec launch;
    // A value may contain =, and the replaced name must appear exactly once in the child's
    // environment.
    launch.env = {{"MOXTEL_TEST_REPLACED", "new value"}, {"MOXTEL_TEST_ADDED", "a=b"}};
    const std::string script =
        R"sh(test "$MOXTEL_TEST_INHERITED" = kept && test "$MOXTEL_TEST_REPLACED" = "new value" &&
           test "$MOXTEL_TEST_ADDED" = "a=b" && test "$(env | grep -c '^MOXTEL_TEST_REPLACED=')" = 1)sh";
    EXPECT_EQ(run_shell(script, launch), exited(0));
    ::unsetenv("MOXTEL_TEST_INHERITED");
    ::unsetenv("MOXTEL_TEST_REPLACED");
}

TEST(ChildProcessTest, OutputGoesNowhereAndChildHasItsOwnGroupAndDefaultSignals) {
    // Ignored SIGPIPE and a blocked signal in this thread must not reach the child. (The C
    // library's own real-time signals above 31 may be left ignored; its start-up resets them.)
    struct sigaction ignore {};
    // SIGPIPE is set to ignored and SIGUSR1 is blocked in this thread; both are restored after the
    // run.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    ::sigaction(SIGPIPE, &ignore, &old_pipe);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigset_t old_mask;
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    // The script checks that descriptors 1 and 2 point to /dev/null, that its group id equals its
    // own pid, that no signal from 1 to 31 is ignored (bits 0 to 30 of SigIgn), and that none is
    // blocked.
    const std::string script =
        R"sh(test "$(readlink /proc/$$/fd/1)" = /dev/null && test "$(readlink /proc/$$/fd/2)" = /dev/null &&
           test "$(ps -o pgid= -p $$ | tr -d ' ')" = "$$" &&
           ignored=$(grep SigIgn /proc/$$/status | tr -d '\t' | cut -d: -f2) &&
           test $(( 0x$ignored & 0x7fffffff )) = 0 &&
           test "$(grep SigBlk /proc/$$/status | tr -d '\t' | cut -d: -f2)" = 0000000000000000)sh";
    const ExitStatus status = run_shell(script);

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    EXPECT_EQ(status, exited(0));
}

TEST(ChildProcessTest, StartFailuresCarryTheSystemText) {
    TempFolder tmp;
    std::ofstream(tmp / "plain.txt") << "not a program";
    std::ofstream(tmp / "garbage") << "\x01\x02 not a program either";
    // The file is executable but holds no valid program, so exec fails with a format error rather
    // than a permission error.
    fs::permissions(tmp / "garbage", fs::perms::owner_all);
    const struct {
        std::string program;
        const char* text;
    } cases[] = {
        {"", "No such file or directory (os error 2)"},
        {(tmp / "missing").string(), "No such file or directory (os error 2)"},
        {"moxtel-no-such-program-on-path", "No such file or directory (os error 2)"},
        {tmp.path().string(), "Permission denied (os error 13)"},
        {(tmp / "plain.txt").string(), "Permission denied (os error 13)"},
        {(tmp / "garbage").string(), "Exec format error (os error 8)"},
    };
    // The error text is the system message followed by its errno; a directory and a file without
    // execute permission both give EACCES.
    for (const auto& c : cases) {
        auto child = start_child(ChildSpec{c.program, {}, {}});
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error().text(), c.text) << c.program;
    }
}

TEST(ChildProcessTest, TryWaitDoesNotBlockAndTerminateEndsTheWholeGroup) {
    TempFolder tmp;
    const fs::path pid_file = tmp / "grandchild.pid";
    ChildSpec launch;
    launch.program = "/bin/sh";
    // The shell starts a background sleep in its own group, writes the sleep's pid with a line
    // feed, then waits on it.
    launch.args = {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; wait"};
    ChildProcess child = start_or_fail(launch);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string grandchild;
    while (grandchild.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        auto text = read_file(pid_file);
        if (text && !text->empty() && text->back() == '\n') grandchild = *text;
    }
    ASSERT_FALSE(grandchild.empty());
    // While the child runs, try_wait succeeds but holds no status.
    auto running = child.try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());

    ASSERT_TRUE(child.terminate());
    auto status = child.wait();
    ASSERT_TRUE(status);
    // terminate kills with SIGKILL, and the background sleep in the same group must vanish too.
    EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::signaled, SIGKILL}));
    EXPECT_TRUE(gone_within(std::stoi(grandchild), 5s));

    // Once reaped, the status stays and the pid is never signalled again.
    EXPECT_EQ(child.try_wait().value_or(std::nullopt), *status);
    // On an already reaped child, terminate still succeeds.
    EXPECT_TRUE(child.terminate());
    EXPECT_EQ(child.wait().value_or(exited(999)), *status);
}

TEST(ChildProcessTest, ChildReapedElsewhereIsAnErrorNotAStatus) {
    ChildProcess child = start_or_fail(ChildSpec{"/bin/sh", {"-c", "exit 0"}, {}});
    int raw = 0;
    // Reaping behind the handle's back makes the handle's later try_wait fail with ECHILD rather
    // than report a status.
    ASSERT_EQ(::waitpid(child.id(), &raw, 0), child.id());
    auto status = child.try_wait();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "No child processes (os error 10)");
}

TEST(ChildProcessTest, DroppingAnEndedChildReapsIt) {
    pid_t pid = 0;
    {
        ChildProcess child = start_or_fail(ChildSpec{"/bin/sh", {"-c", "exit 0"}, {}});
        pid = child.id();
        // Let it end without asking.
        siginfo_t info{};
        // WNOWAIT waits for the exit but leaves the zombie in place, so only the handle's
        // destructor can have reaped it.
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    int raw = 0;
    // ECHILD here shows the zombie was reaped when the handle went out of scope.
    EXPECT_EQ(::waitpid(pid, &raw, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, WhateverTheChildLeftInItsGroupEndsWithIt) {
    // However the child's end is found, its background processes do not outlive it.
    const struct {
        const char* how;
        std::function<ExitStatus(ChildProcess&)> await;
    } cases[] = {
        {"try_wait",
         [](ChildProcess& c) {
             // Polls until a status arrives; an error gives 999.
             for (;;) {
                 auto st = c.try_wait();
                 if (!st || st->has_value()) return st ? **st : exited(999);
                 std::this_thread::sleep_for(10ms);
             }
         }},
        {"wait", [](ChildProcess& c) { return c.wait().value_or(exited(999)); }},
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        const fs::path pid_file = tmp / "background.pid";
        ChildProcess child = start_or_fail(ChildSpec{
            "/bin/sh", {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; exit 4"}, {}});
        const pid_t background = written_pid(pid_file);
        ASSERT_GT(background, 0) << c.how;
        EXPECT_EQ(c.await(child), exited(4)) << c.how;
        // A zombie counts as ended, because the orphaned sleep is reparented and reaped by some
        // other process.
        EXPECT_TRUE(ended_within(background, 5s)) << c.how;
    }
}

TEST(ChildProcessTest, OnlyTheStandardDescriptorsAreInherited) {
    // Left open without close-on-exec, as a careless library might.
    const int leaked = ::fcntl(STDIN_FILENO, F_DUPFD, 100);
    ASSERT_GE(leaked, 100);
    const std::string script =
        "test -e /proc/$$/fd/2 && test ! -e /proc/$$/fd/" + std::to_string(leaked);
    const ExitStatus status = run_shell(script);
    ::close(leaked);
    EXPECT_EQ(status, exited(0));
}

TEST(ChildProcessTest, HandleWithoutAProcessSignalsAndReapsNothing) {
    // Two children that the empty handles must leave alone: one running, one ended but not
    // yet reaped by its own handle.
    ChildProcess running = start_or_fail(ChildSpec{"/bin/sh", {"-c", "sleep 30"}, {}});
    ChildProcess ended = start_or_fail(ChildSpec{"/bin/sh", {"-c", "exit 7"}, {}});
    siginfo_t info{};
    // ended has exited but stays unreaped, so a stray wait by an empty handle would be able to
    // collect its status.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended.id()), &info, WEXITED | WNOWAIT), 0);

    ChildProcess original = start_or_fail(ChildSpec{"/bin/sh", {"-c", "exit 3"}, {}});
    // The move leaves original empty, with id -1.
    ChildProcess moved_to = std::move(original);
    ChildProcess never_started;
    for (ChildProcess* empty : {&original, &never_started}) {
        EXPECT_EQ(empty->id(), -1);
        const std::string none = "No child processes (os error 10)";
        // Every call on an empty handle fails with ECHILD text instead of acting on some process.
        EXPECT_EQ(empty->terminate().error().text(), none);
        EXPECT_EQ(empty->try_wait().error().text(), none);
        EXPECT_EQ(empty->wait().error().text(), none);
    }

    // The moved-to handle owns the first child, and the other two were untouched: ended still
    // reports 7, and running is still running until it is terminated.
    EXPECT_EQ(moved_to.wait().value_or(exited(999)), exited(3));
    EXPECT_EQ(ended.wait().value_or(exited(999)), exited(7));
    auto still = running.try_wait();
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->has_value());
    ASSERT_TRUE(running.terminate());
    EXPECT_EQ(running.wait().value_or(exited(999)),
              (ExitStatus{ExitStatus::Kind::signaled, SIGKILL}));
}

}  // namespace
}  // namespace moxtel::platform
