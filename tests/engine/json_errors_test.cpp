/*
 * Checks two JSON error helpers. Each syntax error code must have its own non-empty text, and
 * failure_at must turn a byte offset into a line and a column.
 */
#include "engine/json/json_errors.hpp"

#include <gtest/gtest.h>

#include <set>

namespace moxtel::engine::json {
namespace {

TEST(JsonErrors, EveryCodeHasItsOwnText) {
    std::set<std::string_view> texts;
    // Casting each index in [0, syntax_error_count) to SyntaxError only covers every code if the
    // codes are numbered from zero with no gaps.
    for (int i = 0; i < syntax_error_count; ++i) {
        const auto text = syntax_error_text(static_cast<SyntaxError>(i));
        EXPECT_FALSE(text.empty()) << i;
        texts.insert(text);
    }
    // The set removes equal texts, so a size equal to the code count proves that no two codes
    // share a text.
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(syntax_error_count));
}

TEST(JsonErrors, PositionsCountLineFeedsAndBytes) {
    const struct {
        std::string_view input;
        std::size_t pos;
        std::uint64_t line, column;
    } cases[] = {
        {"", 0, 1, 0},       {"abc", 2, 1, 2},  {"a\nb", 2, 2, 0}, {"a\nb", 3, 2, 1},
        {"a\r\nb", 3, 2, 0}, {"\n\n", 2, 3, 0}, {"é", 2, 1, 2},    {"x", 5, 1, 1},
    };
    for (const auto& c : cases) {
        const ReadFailure f = failure_at(c.input, c.pos, "d");
        EXPECT_EQ(f.line, c.line) << c.input << " " << c.pos;
        EXPECT_EQ(f.column, c.column) << c.input << " " << c.pos;
    }
}

}  // namespace
}  // namespace moxtel::engine::json
