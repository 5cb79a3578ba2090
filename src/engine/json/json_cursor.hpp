// The byte-level half of the JSON readers: whitespace, literals, strings, numbers and skipped
// values, with failures kept as a code (or a composed message) plus a byte position. Shared by
// the strict record reader and the reply parse; not part of the engine's interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json_errors.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moxtel::engine::json::detail {

inline constexpr int eof = -1;
inline constexpr int failed = -2;

// Equality of two short byte runs without a library call (field names are short).
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a1, b1, a2, b2;
        std::memcpy(&a1, a, 8);
        std::memcpy(&b1, b, 8);
        std::memcpy(&a2, a + n - 8, 8);
        std::memcpy(&b2, b + n - 8, 8);
        return a1 == b1 && a2 == b2;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A member name as it stands in the input when written without escapes: its bytes and the
// closing quote, zero-padded to sixteen bytes for a comparison in one step. Names of sixteen
// bytes or more have no mask and are compared byte by byte.
struct PlainName {
    std::string_view text;
    std::array<char, 16> quoted{};
    unsigned mask = 0;  // one bit per byte of `quoted` that must match
};

constexpr PlainName plain_name(std::string_view text) {
    PlainName name{text};
    if (text.size() < 16) {
        for (std::size_t i = 0; i < text.size(); ++i) name.quoted[i] = text[i];
        name.quoted[text.size()] = '"';
        name.mask = (1u << (text.size() + 1)) - 1;
    }
    return name;
}

struct Number {
    enum class Kind : std::uint8_t { uint, int_, dbl };
    Kind kind = Kind::uint;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0.0;
};

// The first failure: a syntax code, or a record-level message when `message` is set.
struct Fault {
    SyntaxError code = SyntaxError::eof_value;
    std::string message;
    bool has_message = false;
    std::size_t pos = 0;
};

// A description of the value that stood where another kind was expected.
std::string describe_number(const Number& n);

class Cursor {
  public:
    explicit Cursor(std::string_view input) : p_(input.data()), n_(input.size()) {}

    [[nodiscard]] std::string_view input() const { return {p_, n_}; }
    [[nodiscard]] std::size_t index() const { return i_; }
    [[nodiscard]] int peek() const { return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : eof; }
    void bump() { ++i_; }

    // Skips space, tab, line feed and carriage return; returns the next byte or eof.
    int skip_ws() {
        if (i_ < n_) {
            const auto b = static_cast<unsigned char>(p_[i_]);
            if (b > ' ') return b;
            // A single space (after a colon) is the other common case.
            if (b == ' ' && i_ + 1 < n_ && static_cast<unsigned char>(p_[i_ + 1]) > ' ')
                return static_cast<unsigned char>(p_[++i_]);
#if defined(__SSE2__)
            // So is the pretty form's line break: a line feed, the indent, the next token.
            if (b == '\n' && n_ - i_ >= 17) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i_ + 1));
                const auto spaces =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
                const std::size_t next = i_ + 1 + static_cast<std::size_t>(__builtin_ctz(~spaces));
                if (spaces != 0xFFFFu && static_cast<unsigned char>(p_[next]) > ' ') {
                    i_ = next;
                    return static_cast<unsigned char>(p_[next]);
                }
            }
#endif
        }
        return skip_ws_run();
    }

    // The start of the next element of an array (close is ']') or member of an object (close
    // is '}'): skips whitespace and, after the first item, the comma. Returns the item's first
    // byte, or `close` (not consumed) at the end, or `failed` with the fault set.
    int next_item(bool& first, char close) {
        int b = skip_ws();
        if (b == close) return b;
        const bool array = close == ']';
        if (b == eof) {
            fail_peeked(array ? SyntaxError::eof_list : SyntaxError::eof_object);
            return failed;
        }
        if (!first) {
            if (b != ',') {
                fail_peeked(array ? SyntaxError::expected_comma_or_bracket
                                  : SyntaxError::expected_comma_or_brace);
                return failed;
            }
            ++i_;
            b = skip_ws();
            if (b == eof || b == close) {
                fail_peeked(b == eof ? SyntaxError::eof_value : SyntaxError::trailing_comma);
                return failed;
            }
        }
        first = false;
        return b;
    }

    // Failures. "here": the position is the index (just after a consumed byte, or the end).
    // "peeked": the byte at the index is at fault; the position is one past it, never past the
    // end. Each returns false so callers can `return fail_...`.
    bool fail_here(SyntaxError code) {
        return set(code, i_);
    }
    bool fail_peeked(SyntaxError code) {
        return set(code, i_ + 1 < n_ ? i_ + 1 : n_);
    }
    bool fail_message(std::string message, std::size_t pos) {
        fault_.message = std::move(message);
        fault_.has_message = true;
        fault_.pos = pos;
        return false;
    }

    [[nodiscard]] const Fault& fault() const {
        return fault_;
    }
    [[nodiscard]] ReadFailure failure() const;

    // After its first letter was consumed: the rest of true, false or null.
    bool parse_ident(const char* rest);

    // After the opening quote. The text is a view into the input when it has no escapes,
    // else into `scratch`. Checks UTF-8 and surrogate pairs.
    bool parse_string(std::string& scratch, std::string_view& out);
    // After the opening quote: when the name's raw bytes are exactly `plain` (a name without
    // escapes) followed by the closing quote, consumes them and returns true.
    bool take_plain_name(std::string_view plain) {
        const std::size_t k = plain.size();
        if (n_ - i_ <= k || p_[i_ + k] != '"' || !same_bytes(p_ + i_, plain.data(), k))
            return false;
        i_ += k + 1;
        return true;
    }
    bool take_plain_name(const PlainName& name) {
#if defined(__SSE2__)
        if (name.mask != 0 && n_ - i_ >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i_));
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.quoted.data()));
            const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, q)));
            if ((equal & name.mask) != name.mask) return false;
            i_ += name.text.size() + 1;
            return true;
        }
#endif
        return take_plain_name(name.text);
    }

    // After the opening quote: checks the end, raw control bytes and the form of escapes only.
    bool skip_string();

    // At a '-' or a digit, not consumed.
    bool parse_number(Number& out) {
        // Most numbers in records are short non-negative integers: read those here, up to
        // seven digits in one step, longer ones digit by digit.
        if (n_ - i_ >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p_ + i_, 8);
            const std::size_t digits = digit_run(w);
            if (digits >= 1 && digits <= 7 && (digits == 1 || p_[i_] != '0')) {
                const char next = p_[i_ + digits];
                if (next != '.' && next != 'e' && next != 'E') {
                    i_ += digits;
                    out.kind = Number::Kind::uint;
                    out.u = digits_value(w, digits);
                    return true;
                }
            }
        }
        std::size_t k = i_;
        std::uint64_t value = 0;
        while (k < n_ && k - i_ < 18 && p_[k] >= '0' && p_[k] <= '9')
            value = value * 10 + static_cast<std::uint64_t>(p_[k++] - '0');
        const std::size_t digits = k - i_;
        if (digits > 0 && (digits == 1 || p_[i_] != '0') &&
            (k == n_ ||
             (!(p_[k] >= '0' && p_[k] <= '9') && p_[k] != '.' && p_[k] != 'e' && p_[k] != 'E'))) {
            i_ = k;
            out.kind = Number::Kind::uint;
            out.u = value;
            return true;
        }
        return parse_number_slow(out);
    }
    // At a '-' or a digit, not consumed: the grammar only, every fault "invalid number".
    bool skip_number();

    // Skips one whole value of any depth without recursion.
    bool skip_value();

    // A value of the wrong kind starts at the next byte (whitespace already skipped): reads it
    // as far as needed for its description and fails with "invalid type", or with the syntax
    // fault met on the way.
    bool fail_invalid_type(std::string_view expected);

  private:
    // The number of ASCII digits at the start of the eight bytes in w (first byte lowest).
    static std::size_t digit_run(std::uint64_t w) {
        constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0ULL;
        constexpr std::uint64_t threes = 0x3030303030303030ULL;
        // A byte is a digit when its high nibble is 3 both as it is and with 6 added. A carry
        // out of a byte above 0xF9 changes only bytes after that one, which is no digit.
        const std::uint64_t off =
            ((w & high_nibbles) ^ threes) | (((w + 0x0606060606060606ULL) & high_nibbles) ^ threes);
        // The high bit of every byte of `off` that is not zero.
        constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL;
        const std::uint64_t not_digit = (((off & lows) + lows) | off) & ~lows;
        return not_digit == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(not_digit)) / 8;
    }
    // The value of the first `digits` (1 to 8) digit bytes of w.
    static std::uint64_t digits_value(std::uint64_t w, std::size_t digits) {
        std::uint64_t v = (w - 0x3030303030303030ULL) << (8 * (8 - digits));
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
        return (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
    }

    bool set(SyntaxError code, std::size_t pos) {
        fault_.code = code;
        fault_.has_message = false;
        fault_.pos = pos;
        return false;
    }
    int skip_ws_run();
    bool parse_number_slow(Number& out);
    bool parse_escape(std::string& scratch);
    bool skip_escape();
    bool read_hex4(std::uint16_t& out);
    bool integer_digits(bool negative, std::size_t start, Number& out);

    const char* p_;
    std::size_t n_;
    std::size_t i_ = 0;
    Fault fault_;
    std::vector<char> stack_;  // open brackets of a skipped value
};

}  // namespace moxtel::engine::json::detail
