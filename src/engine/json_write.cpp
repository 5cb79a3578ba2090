/*
 * Writes JSON text into a std::string: escaped strings, integers through std::to_chars, and
 * doubles laid out from their shortest scientific digits. PrettyWriter builds indented text in one
 * buffer. open and close track the depth and whether the current container has a member yet. key
 * and element put the separator, line feed and indent before each member, so a caller calls one of
 * them before every value inside a container.
 */
#include "engine/json_write.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace moxtel::engine::json {

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run of bytes that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x20 up, including every byte of multi-byte UTF-8, stay in the pending run;
        // only quotes, backslashes and control bytes break it.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // The unescaped run is flushed before the escape. For the text a"b, a is copied here, then
        // \" is written, and b goes out after the loop.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void append_double(std::string& out, double value) {
    // NaN and the infinities have no JSON number form.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits as d.ddde±x, then laid out by the exponent.
    std::array<char, 40> buf{};
    // Scientific form gives the shortest digits that read back as the same double: 123.45 gives
    // 1.2345e+02, and -0.0 gives -0e+00.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    // The sign is written first so the layout below deals only with the magnitude; -0.0 thus comes
    // out as -0.0.
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::array<char, 20> digits{};
    std::size_t n = 0;
    // digits collects the significand without its point: 1.2345e+02 gives 12345, n = 5.
    for (std::size_t i = 0; i < e_pos; ++i)
        if (sci[i] != '.') digits[n++] = sci[i];
    int exp = 0;
    // from_chars for an integer rejects a leading '+', so it is stepped over. A '-' is kept and
    // parsed, so e-05 gives -5.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exp);

    if (exp >= -5 && exp <= 15) {
        if (exp >= 0) {
            const auto int_digits = static_cast<std::size_t>(exp) + 1;
            // Every digit falls before the point, so zeros pad to the exponent and .0 keeps the
            // text a double: 3e+00 gives 3.0, and 1.5e+03 gives 1500.0.
            if (n <= int_digits) {
                out.append(digits.data(), n);
                out.append(int_digits - n, '0');
                out += ".0";
            } else {
                // The digits run past the point: 12345 with exponent 2 splits after int_digits = 3
                // into 123.45.
                out.append(digits.data(), int_digits);
                out.push_back('.');
                out.append(digits.data() + int_digits, n - int_digits);
            }
        } else {
            // A negative exponent puts -exp - 1 zeros after 0., so 1e-05 gives 0.00001.
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out.append(digits.data(), n);
        }
        return;
    }
    // Outside -5..15 the form is d.ddde±x with an unpadded exponent, for example 1e+16 and 2.5e-7.
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits.data() + 1, n - 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    append_int(out, exp < 0 ? -exp : exp);
}

std::string format_double(double value) {
    std::string s;
    append_double(s, value);
    return s;
}

void append_int(std::string& out, std::int64_t value) {
    // 24 bytes hold the longest int64 text, a sign and 19 digits.
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), res.ptr);
}

void append_uint(std::string& out, std::uint64_t value) {
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), res.ptr);
}

// A new container has no member yet, so the first key or element after it gets no comma.
void PrettyWriter::open(char bracket) {
    buf_.push_back(bracket);
    ++depth_;
    first_ = true;
}

void PrettyWriter::close(char bracket) {
    // Depth drops before the line feed so the closing bracket lines up with the line that opened
    // it. A container with no member stays on one line as {} or []. Afterwards the enclosing
    // container has a member, so its next item gets a comma.
    --depth_;
    if (!first_) newline_and_indent();
    buf_.push_back(bracket);
    first_ = false;
}

void PrettyWriter::newline_and_indent() {
    // The indent is depth times the two-space indent_, so depth 2 writes a line feed and four
    // spaces.
    buf_.push_back('\n');
    for (std::size_t i = 0; i < depth_; ++i) buf_.append(indent_);
}

// begin_object, key("a"), value of 1 and end_object give {, a line feed, two spaces, "a": 1, a
// line feed and }.
void PrettyWriter::key(std::string_view key) {
    element();
    append_string(buf_, key);
    buf_ += ": ";
}

void PrettyWriter::element() {
    if (!first_) buf_.push_back(',');
    first_ = false;
    newline_and_indent();
}

}  // namespace moxtel::engine::json
