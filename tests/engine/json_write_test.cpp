/*
 * Checks the JSON writer. It covers how doubles are printed, which string bytes are escaped, and
 * that compact output sorts object keys at every level. It also covers how Object::from_members
 * resolves repeated keys.
 */
#include "engine/json/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/json/json_value.hpp"

namespace moxtel::engine::json {
namespace {

// Doubles print with the shortest digits that read back to the same value. Whole numbers keep a
// ".0" suffix. Plain layout is used from 0.00001 up to 1e15. Outside that range the exponent form
// is used, with no padding and an explicit "+", so 1e16 gives "1e+16" and 0.000001 gives "1e-6".
// Negative zero keeps its sign, and NaN and both infinities are written as null.
TEST(JsonWrite, DoublesUseShortestDigitsAndTheirLayout) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.0, "3.0"},
        {25.0, "25.0"},
        {29.97, "29.97"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {2.5e-7, "2.5e-7"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {1e16, "1e+16"},
        {1.5e20, "1.5e+20"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-1.25, "-1.25"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(JsonWrite, StringsEscapeOnlyWhatJsonRequires) {
    std::string out;
    append_string(out, "q\"b\\n\nt\tcr\rbs\bff\fu\x01 \x1f/\x7f\xe2\x80\xa2\xc3\xa9");
    EXPECT_EQ(out, R"("q\"b\\n\nt\tcr\rbs\bff\fu\u0001 \u001f/)"
                   "\x7f\xe2\x80\xa2\xc3\xa9\"");
}

// Keys are inserted out of order and must come out sorted, in the nested object as well, with no
// whitespace between tokens.
TEST(JsonWrite, CompactTreeSortsKeysAtEveryLevel) {
    Object inner;
    inner.insert_or_assign("z", Value(1));
    inner.insert_or_assign("a", Value(-2));
    Object outer;
    outer.insert_or_assign("op", Value("seek"));
    outer.insert_or_assign("timeline_id", Value("t"));
    outer.insert_or_assign("frame", Value(std::int64_t{42}));
    outer.insert_or_assign("clips",
                           Value(Array{Value(inner), Value(Null{}), Value(true), Value(0.5)}));
    EXPECT_EQ(
        write_compact(Value(outer)),
        R"({"clips":[{"a":-2,"z":1},null,true,0.5],"frame":42,"op":"seek","timeline_id":"t"})");
}

// Both "b" members reach from_members, and the later value, 3, is kept. The output is still sorted
// by key, whatever order the members were given in.
TEST(JsonWrite, ObjectFromMembersKeepsTheLaterOfRepeatedKeys) {
    std::vector<Member> members;
    members.push_back({"b", Value(1)});
    members.push_back({"a", Value(2)});
    members.push_back({"b", Value(3)});
    const Object obj = Object::from_members(std::move(members));
    EXPECT_EQ(write_compact(Value(obj)), R"({"a":2,"b":3})");
}

}  // namespace
}  // namespace moxtel::engine::json
