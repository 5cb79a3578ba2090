// The written forms of JSON scalars shared by the pretty record writer and the compact
// request writer, and the pretty writer's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace moxtel::engine::json {

// A JSON string in quotes: `"` and `\` escaped, \b \t \n \f \r, other bytes below 0x20 as
// \u00xx, every other byte unchanged.
void append_string(std::string& out, std::string_view text);

// Shortest round-trip digits; positional for decimal exponents -5..15 with at least one
// fractional digit (3.0, 0.00001), else 1e+16 / 2.5e-7; -0.0; null when not finite.
void append_double(std::string& out, double value);
[[nodiscard]] std::string format_double(double value);

void append_int(std::string& out, std::int64_t value);
void append_uint(std::string& out, std::uint64_t value);

// A growable buffer with the indent text and the current depth. Records and lists open with
// begin_*, write each field or element after field()/element(), and close with end_*.
class PrettyWriter {
public:
    PrettyWriter() = default;

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // Starts the next member: separator, line feed, indent, key, ": ".
    void key(std::string_view key);
    // Starts the next array element: separator, line feed, indent.
    void element();

    void value(std::string_view text) { append_string(buf_, text); }
    void value(bool b) { buf_ += b ? "true" : "false"; }
    void value(std::int64_t i) { append_int(buf_, i); }
    void value(std::uint64_t u) { append_uint(buf_, u); }
    void value(std::uint32_t u) { append_uint(buf_, u); }
    void value(double d) { append_double(buf_, d); }

    [[nodiscard]] const std::string& buffer() const { return buf_; }
    [[nodiscard]] std::string take() { return std::move(buf_); }
    void reserve(std::size_t n) { buf_.reserve(n); }

private:
    void open(char bracket);
    void close(char bracket);
    void newline_and_indent();

    std::string buf_;
    std::string_view indent_ = "  ";
    std::size_t depth_ = 0;
    // Whether the container at the current depth has had a member yet.
    bool first_ = true;
};

}  // namespace moxtel::engine::json
