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

// A growable byte buffer written through raw pointers: room(n) guarantees n writable bytes
// at end(), advance() moves the end past what was written.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_ + size_;
    }
    void advance_to(char* end) { size_ = static_cast<std::size_t>(end - data_); }
    void append(std::string_view bytes);
    // Empties the buffer and keeps its memory for what is written next.
    void clear() { size_ = 0; }

    [[nodiscard]] std::string_view view() const { return {data_, size_}; }

  private:
    void grow(std::size_t n);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The same scalars written into a ByteBuffer: the compact writer's form.
void append_string(ByteBuffer& out, std::string_view text);
void append_double(ByteBuffer& out, double value);
void append_int(ByteBuffer& out, std::int64_t value);
void append_uint(ByteBuffer& out, std::uint64_t value);

// The pretty form's writer: two-space indent, the current depth, nothing after the last
// bracket. Records and lists open with begin_*, put each field after key() and each element
// after element(), and close with end_*.
class PrettyWriter {
  public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // Starts the next member: separator, line feed, indent, the key in quotes, ": ".
    // Keys are the records' own field names, which need no escapes.
    void key(std::string_view key);
    // Starts the next array element: separator, line feed, indent.
    void element();

    void value(std::string_view text);
    void value(bool b);
    void value(std::int64_t i);
    void value(std::uint64_t u);
    void value(std::uint32_t u) { value(static_cast<std::uint64_t>(u)); }
    void value(double d);

    [[nodiscard]] std::string_view buffer() const { return buf_.view(); }
    [[nodiscard]] std::string take() const { return std::string(buf_.view()); }

    // Starts the next document at depth 0 in the same memory. A writer kept from one save to
    // the next writes a large session into pages it already has, not into fresh ones.
    void clear() {
        buf_.clear();
        depth_ = 0;
        first_ = true;
    }

  private:
    void open(char bracket);
    void close(char bracket);
    char* newline_and_indent(char* out) const;

    ByteBuffer buf_;
    std::size_t depth_ = 0;
    // Whether the container at the current depth has had a member yet.
    bool first_ = true;
};

}  // namespace moxtel::engine::json
