/*
 * Tests the record readers by parsing JSON text into a value tree and then reading a Segment,
 * Asset or snapshot from it, in either the object form or the positional array form. Each check
 * compares either the record that was read or the exact error text.
 */
#include "engine/records/tree_read.hpp"

#include <gtest/gtest.h>

#include "engine/json/json_parse.hpp"

namespace moxtel::engine {
namespace {

// A parse failure is recorded as a test failure that shows the text, and an empty Value is
// returned, so the reader under test sees a value rather than a missing tree.
json::Value parse(std::string_view text) {
    auto tree = json::parse_value_tree(text);
    EXPECT_TRUE(tree.has_value()) << text;
    return tree ? std::move(*tree) : json::Value();
}

TEST(TreeRead, EntriesForEachRecordAndForm) {
    // Four array elements are enough here, and the fields not given take their defaults (empty
    // strings and false).
    EXPECT_EQ(*read_segment_tree(parse(R"(["i",0,1,"t"])")),
              (Segment{"i", 0, 1, "t", "", "", false}));
    // Members the asset does not know, such as x, are ignored rather than rejected.
    EXPECT_EQ(*read_asset_tree(parse(R"({"id":"a","name":"n","x":null})")), (Asset{"a", "n"}));
    EXPECT_EQ(read_asset_from_object(*parse(R"({"name":"n"})").if_object()).error(),
              "missing field `id`");
    // Two elements are too few, although four were enough above; the message still names seven,
    // the full count.
    EXPECT_EQ(read_segment_from_array(*parse(R"(["i",0])").if_array()).error(),
              "invalid length 2, expected struct Segment with 7 elements");
    // A list read fails at its first element that is neither an array nor an object, and names
    // that element's JSON type and value.
    EXPECT_EQ(read_segment_list_from_tree(*parse(R"([["i",0,1,"t"],5])").if_array()).error(),
              "invalid type: integer `5`, expected struct Segment");
    EXPECT_EQ(read_asset_list_from_tree(*parse(R"([["a","b"]])").if_array())->size(), 1u);
    EXPECT_EQ(read_snapshot_from_array(*parse(R"(["p","t","i",0,1,25,false])").if_array())->fps,
              25.0);
    // An integer where a boolean is expected is a type error, never read as true.
    EXPECT_EQ(read_segment_tree(parse(R"({"id":"i","start":0,"end":1,"text":"t","estimated":1})"))
                  .error(),
              "invalid type: integer `1`, expected a boolean");
}

TEST(TreeRead, IntegerKindsConvertForFps) {
    // Both ends of the 64-bit signed range are accepted for the two integer fields, and a negative
    // integer fps converts to a negative double.
    EXPECT_EQ(read_snapshot_tree(
                  parse(R"(["p","t","i",-9223372036854775808,9223372036854775807,-1,false])"))
                  ->fps,
              -1.0);
}

}  // namespace
}  // namespace moxtel::engine
