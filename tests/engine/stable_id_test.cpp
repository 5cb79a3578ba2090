#include "engine/records/stable_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace moxtel::engine {
namespace {

TEST(StableId, KnownIdentities) {
    const struct {
        const char* scope;
        std::int64_t start;
        std::int64_t end;
        const char* content;
        const char* id;
    } cases[] = {
        {"abc", 0, 1, "abc", "S_d5adf56f2bfb4a0c"},
        {"abc", -5, 10, "abc", "S_09bbb7265a74f59a"},
        {"", 0, 0, "", "S_73fa7501e45423b1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_stable_id(c.scope, c.start, c.end, c.content), c.id) << c.scope << c.start;
}

TEST(StableId, DependsOnlyOnTheJoinedText) {
    // No escaping of "|": these two joins are the same bytes.
    EXPECT_EQ(make_stable_id("p|1", 2, 3, "x"), make_stable_id("p", 1, 2, "3|x"));
    // The smallest frame is written in full decimal.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(make_stable_id("a", min, 0, "1|x"),
              make_stable_id("a|-9223372036854775808", 0, 1, "x"));
    // Order of start and end is not tested, and every value changes the identity.
    EXPECT_NE(make_stable_id("abc", 1, 0, "abc"), make_stable_id("abc", 0, 1, "abc"));
    EXPECT_NE(make_stable_id("abc", 0, 1, "abc "), make_stable_id("abc", 0, 1, "abc"));
}

TEST(StableId, HasItsFixedForm) {
    const std::string id = make_stable_id("tl:src", 100, 200, "Ünïcode text \x01");
    ASSERT_EQ(id.size(), 18u);
    EXPECT_EQ(id.substr(0, 2), "S_");
    for (char c : id.substr(2)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
}

TEST(StableId, StopsTheProgramWhenTheDigestCannotBeMade) {
    // An OpenSSL configuration that activates only the provider that offers nothing. The death
    // test runs in a fresh process, which reads this configuration when OpenSSL starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string conf = testing::TempDir() + "moxtel_null_provider.cnf";
    std::ofstream(conf) << "openssl_conf = openssl_init\n"
                           "[openssl_init]\nproviders = provider_sect\n"
                           "[provider_sect]\nnull = null_sect\n"
                           "[null_sect]\nactivate = 1\n";
    ::setenv("OPENSSL_CONF", conf.c_str(), 1);
    EXPECT_DEATH((void)make_stable_id("abc", 0, 1, "abc"), "cannot compute SHA-256");
    ::unsetenv("OPENSSL_CONF");
    std::remove(conf.c_str());
}

}  // namespace
}  // namespace moxtel::engine
