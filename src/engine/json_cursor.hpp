// The byte-level half of the JSON readers: whitespace, literals, strings, numbers and skipped
// values, with failures kept as a code (or a composed message) plus a byte position. Shared by
// the strict record reader and the reply parse; not part of the engine's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json_errors.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moxtel::engine::json::detail {

inline constexpr int eof = -1;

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
    [[nodiscard]] int peek() const {
        return i_ < n_ ? static_cast<unsigned char>(p_[i_]) : eof;
    }
    void bump() { ++i_; }

    // Skips space, tab, line feed and carriage return; returns the next byte or eof.
    int skip_ws() {
        // Locals let the compiler keep the position in a register.
        const char* const p = p_;
        const std::size_t n = n_;
        std::size_t i = i_;
        for (;;) {
            if (i >= n) {
                i_ = i;
                return eof;
            }
            const auto b = static_cast<unsigned char>(p[i]);
            if (b > ' ' || (b != ' ' && b != '\n' && b != '\t' && b != '\r')) {
                i_ = i;
                return b;
            }
#if defined(__SSE2__)
            // Indentation comes in runs: find the end of the run sixteen bytes at a time.
            bool found = false;
            while (n - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i ws = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
                const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ws));
                if (mask != 0xFFFFu) {
                    i += static_cast<std::size_t>(__builtin_ctz(~mask));
                    found = true;
                    break;
                }
                i += 16;
            }
            if (found) continue;
#endif
            ++i;
        }
    }

    // Failures. "here": the position is the index (just after a consumed byte, or the end).
    // "peeked": the byte at the index is at fault; the position is one past it, never past the
    // end. Each returns false so callers can `return fail_...`.
    bool fail_here(SyntaxError code) { return set(code, i_); }
    bool fail_peeked(SyntaxError code) { return set(code, i_ + 1 < n_ ? i_ + 1 : n_); }
    bool fail_message(std::string message, std::size_t pos) {
        fault_.message = std::move(message);
        fault_.has_message = true;
        fault_.pos = pos;
        return false;
    }

    [[nodiscard]] const Fault& fault() const { return fault_; }
    [[nodiscard]] ReadFailure failure() const;

    // After its first letter was consumed: the rest of true, false or null.
    bool parse_ident(const char* rest);

    // After the opening quote. The text is a view into the input when it has no escapes,
    // else into `scratch`. Checks UTF-8 and surrogate pairs.
    bool parse_string(std::string& scratch, std::string_view& out);
    // After the opening quote: checks the end, raw control bytes and the form of escapes only.
    bool skip_string();

    // At a '-' or a digit, not consumed.
    bool parse_number(Number& out);
    // At a '-' or a digit, not consumed: the grammar only, every fault "invalid number".
    bool skip_number();

    // Skips one whole value of any depth without recursion.
    bool skip_value();

    // A value of the wrong kind starts at the next byte (whitespace already skipped): reads it
    // as far as needed for its description and fails with "invalid type", or with the syntax
    // fault met on the way.
    bool fail_invalid_type(std::string_view expected);

private:
    bool set(SyntaxError code, std::size_t pos) {
        fault_.code = code;
        fault_.has_message = false;
        fault_.pos = pos;
        return false;
    }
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
