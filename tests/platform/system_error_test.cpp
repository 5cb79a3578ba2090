#include "platform/system_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace moxtel::platform {
namespace {

TEST(SystemErrorTest, TextIsMessageThenOsErrorCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory (os error 2)"},
        {EACCES, "Permission denied (os error 13)"},
        {EISDIR, "Is a directory (os error 21)"},
        {ECHILD, "No child processes (os error 10)"},
    };
    for (const auto& c : cases) EXPECT_EQ(system_error(c.code).text(), c.text);
}

TEST(SystemErrorTest, LastErrorReadsErrno) {
    errno = ENOTDIR;
    EXPECT_EQ(last_system_error(), (SystemError{ENOTDIR, "Not a directory"}));
}

TEST(SystemErrorTest, ARefusalInTheProgramsOwnWordsShowsNoCode) {
    const SystemError refused = refusal(EINVAL, "not a regular file");
    EXPECT_EQ(refused.code, EINVAL);
    EXPECT_EQ(refused.text(), "not a regular file");
    EXPECT_NE(refused, system_error(EINVAL));
}

}  // namespace
}  // namespace moxtel::platform
