/*
 * Low-level JSON output: quoting with escapes, double formatting, integer conversion, the growable
 * ByteBuffer and the indenting PrettyWriter. Each writer reserves a worst-case byte count with
 * room(), writes through a raw pointer, and commits with advance_to() at the pointer it reached,
 * so no single byte is bounds-checked. The bounds are 6 bytes per text byte plus 2 quotes, 32
 * bytes for a double and 24 for an integer. PrettyWriter tracks depth_ and first_ so that its
 * open, key, element, value and close calls produce commas, newlines and two-space indents.
 */
#include "engine/json/json_write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moxtel::engine::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Escape of one byte that needs it; returns the end of what was written.
inline char* write_escape(char* out, unsigned char c) {
    *out++ = '\\';
    switch (c) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\t':
            *out++ = 't';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\r':
            *out++ = 'r';
            break;
        default:
            std::memcpy(out, "u00", 3);
            out[3] = hex_digits[c >> 4];
            out[4] = hex_digits[c & 0xF];
            out += 5;
    }
    return out;
}

// Bytes from 0x80 up are not escaped, so UTF-8 sequences pass through unchanged.
inline bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Writes the quoted, escaped text; `out` must have room for 6 * size + 2 bytes.
char* write_quoted(char* out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    *out++ = '"';
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i max_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        // The 16 bytes are stored to out before they are checked. In a block with a special byte,
        // the bytes before it are kept, and the escape written at out + skip overwrites the rest.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        // min_epu8(v, 0x1F) equals v exactly for bytes at or below 0x1F, giving an unsigned
        // compare that SSE2 has no single instruction for.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(_mm_min_epu8(v, max_control), v));
        const int mask = _mm_movemask_epi8(special);
        if (mask == 0) {
            p += 16;
            out += 16;
            continue;
        }
        // skip is the index of the first special byte; scanning resumes just after that byte, no
        // longer on a 16-byte step.
        const int skip = __builtin_ctz(static_cast<unsigned>(mask));
        p += skip;
        out = write_escape(out + skip, static_cast<unsigned char>(*p++));
    }
#endif
    // Handles the tail shorter than 16 bytes, or the whole text without SSE2.
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (needs_escape(c))
            out = write_escape(out, c);
        else
            *out++ = static_cast<char>(c);
    }
    *out++ = '"';
    return out;
}

// Shortest round-trip digits laid out by their decimal exponent; at most 32 bytes.
char* write_double(char* out, double value) {
    // NaN and the infinities have no JSON form, so they are written as null.
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    std::array<char, 40> buf{};
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    if (sci.front() == '-') {
        *out++ = '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::array<char, 20> digits{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < e_pos; ++i)
        if (sci[i] != '.') digits[n++] = sci[i];
    int exp = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is parsed as part of
    // the number.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exp);
    auto put = [&](const char* s, std::size_t len) {
        std::memcpy(out, s, len);
        out += len;
    };
    // Fixed notation for decimal exponents -5 through 15. 1.5e+02 gives digits 15 and int_digits
    // 3, written as 150.0. 1.5e+00 gives 1.5, and 1.5e-03 gives 0. plus two zeros and 15, i.e.
    // 0.0015. Zero gives 0.0.
    if (exp >= -5 && exp <= 15) {
        if (exp >= 0) {
            const auto int_digits = static_cast<std::size_t>(exp) + 1;
            if (n <= int_digits) {
                put(digits.data(), n);
                std::memset(out, '0', int_digits - n);
                out += int_digits - n;
                put(".0", 2);
            } else {
                put(digits.data(), int_digits);
                *out++ = '.';
                put(digits.data() + int_digits, n - int_digits);
            }
        } else {
            put("0.", 2);
            const auto zeros = static_cast<std::size_t>(-exp - 1);
            std::memset(out, '0', zeros);
            out += zeros;
            put(digits.data(), n);
        }
        return out;
    }
    *out++ = digits[0];
    if (n > 1) {
        *out++ = '.';
        put(digits.data() + 1, n - 1);
    }
    *out++ = 'e';
    *out++ = exp < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, exp < 0 ? -exp : exp).ptr;
}

constexpr std::size_t max_double_text = 32;

// Enough spaces for any depth the records reach, and more.
constexpr std::string_view spaces =
    "                                                                ";

}  // namespace

void append_string(std::string& out, std::string_view text) {
    const std::size_t old = out.size();
    // Grows the string to the worst case first, writes through the raw pointer, then shrinks it to
    // what was written.
    out.resize(old + 6 * text.size() + 2);
    char* end = write_quoted(out.data() + old, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void append_double(std::string& out, double value) {
    char buf[max_double_text];
    out.append(buf, write_double(buf, value));
}

std::string format_double(double value) {
    std::string s;
    append_double(s, value);
    return s;
}

void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    // The source is left empty so that its destructor frees nothing.
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

void ByteBuffer::grow(std::size_t n) {
    // Example: capacity 256, size 200 and n 1000. Doubling gives 512, whose 312 free bytes are too
    // few, so the capacity becomes 1200.
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
    if (capacity - size_ < n) capacity = size_ + n;
    // realloc moves large blocks by remapping pages rather than copying them.
    void* data = std::realloc(data_, capacity);
    // A failed realloc leaves the old block in place, so data_ and capacity_ still describe it
    // when bad_alloc is thrown.
    if (data == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(data);
    capacity_ = capacity;
}

void ByteBuffer::append(std::string_view bytes) {
    char* out = room(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    // room only reserves; size_ moves here by the bytes copied.
    size_ += bytes.size();
}

void append_string(ByteBuffer& out, std::string_view text) {
    out.advance_to(write_quoted(out.room(6 * text.size() + 2), text));
}

void append_double(ByteBuffer& out, double value) {
    out.advance_to(write_double(out.room(max_double_text), value));
}

void append_int(ByteBuffer& out, std::int64_t value) {
    char* at = out.room(24);
    out.advance_to(std::to_chars(at, at + 24, value).ptr);
}

void append_uint(ByteBuffer& out, std::uint64_t value) {
    char* at = out.room(24);
    out.advance_to(std::to_chars(at, at + 24, value).ptr);
}

char* PrettyWriter::newline_and_indent(char* out) const {
    *out++ = '\n';
    // Writes two spaces per level, copied in chunks from the 64-space string so that any depth
    // fits.
    for (std::size_t left = depth_ * 2; left > 0;) {
        const std::size_t n = left < spaces.size() ? left : spaces.size();
        std::memcpy(out, spaces.data(), n);
        out += n;
        left -= n;
    }
    return out;
}

void PrettyWriter::open(char bracket) {
    char* out = buf_.room(1);
    *out = bracket;
    buf_.advance_to(out + 1);
    // first_ marks that the new container has no item yet, so its first key or element gets no
    // comma.
    ++depth_;
    first_ = true;
}

void PrettyWriter::close(char bracket) {
    --depth_;
    char* out = buf_.room(depth_ * 2 + 2);
    // An empty container closes right after its bracket, as [] or {}. Otherwise the bracket goes
    // on its own line at the outer indent; the room covers the newline, the indent and the
    // bracket.
    if (!first_) out = newline_and_indent(out);
    *out++ = bracket;
    buf_.advance_to(out);
    // The closed container counts as an item of its parent, so the next sibling gets a comma.
    first_ = false;
}

void PrettyWriter::element() {
    char* out = buf_.room(depth_ * 2 + 2);
    if (!first_) *out++ = ',';
    first_ = false;
    buf_.advance_to(newline_and_indent(out));
}

void PrettyWriter::key(std::string_view key) {
    // The 6 bytes cover a comma, the newline, two quotes, the colon and the space; the key bytes
    // are copied as given.
    char* out = buf_.room(depth_ * 2 + key.size() + 6);
    if (!first_) *out++ = ',';
    first_ = false;
    out = newline_and_indent(out);
    *out++ = '"';
    std::memcpy(out, key.data(), key.size());
    out += key.size();
    std::memcpy(out, "\": ", 3);
    buf_.advance_to(out + 3);
}

void PrettyWriter::value(std::string_view text) {
    // A string value follows its key or element directly, quoted and escaped as append_string
    // does.
    buf_.advance_to(write_quoted(buf_.room(6 * text.size() + 2), text));
}

void PrettyWriter::value(bool b) {
    buf_.append(b ? std::string_view("true") : std::string_view("false"));
}

void PrettyWriter::value(std::int64_t i) {
    char* out = buf_.room(24);
    buf_.advance_to(std::to_chars(out, out + 24, i).ptr);
}

void PrettyWriter::value(std::uint64_t u) {
    char* out = buf_.room(24);
    buf_.advance_to(std::to_chars(out, out + 24, u).ptr);
}

void PrettyWriter::value(double d) {
    buf_.advance_to(write_double(buf_.room(max_double_text), d));
}

}  // namespace moxtel::engine::json
