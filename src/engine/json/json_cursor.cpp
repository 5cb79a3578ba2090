/*
 * Low-level pieces of a JSON reader built on Cursor, which walks a byte buffer p_ of length n_ at
 * position i_. Strings and whitespace are scanned many bytes at a time, with SSE2 when the target
 * has it and 64-bit word tests otherwise. parse_string yields a view into the input when the
 * string has no escape and a view into the caller's scratch buffer when it has. Numbers are
 * classified as unsigned, signed or double, with out-of-range detection; skip_value walks whole
 * nested values without building them. A failure goes through a fail helper, which makes the
 * method return false, and failure() turns the recorded fault into a ReadFailure.
 */
#include "engine/json/json_cursor.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/json/json_describe.hpp"
#include "engine/text/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moxtel::engine::json::detail {

namespace {

#if !defined(__SSE2__)
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Nonzero when some byte of w is a quote, a backslash or below 0x20.
inline std::uint64_t string_specials(std::uint64_t w) {
    // XOR makes each matching byte zero; (x - ones) & ~x then sets a zero byte's high bit, and the
    // below-space term does the same for bytes under 0x20. After masking with highs the result is
    // nonzero exactly when some byte matches, though which bits are set may be imprecise.
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    const std::uint64_t zero_quote = (quote - ones) & ~quote;
    const std::uint64_t zero_backslash = (backslash - ones) & ~backslash;
    const std::uint64_t below_space = (w - ones * 0x20) & ~w;
    return (zero_quote | zero_backslash | below_space) & highs;
}
#endif

// Marks that no byte >= 0x80 has been seen yet.
constexpr std::size_t none = static_cast<std::size_t>(-1);

// Advances i to the first quote, backslash or control byte, or to the last 15 bytes of the
// input; notes the index of the first byte >= 0x80 passed in `first_high`.
inline void scan_plain(const char* p, std::size_t n, std::size_t& i, std::size_t& first_high) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i max_control = _mm_set1_epi8(0x1F);
    // Only whole 16-byte blocks are loaded, so no load reads past n; the tail is left to the
    // caller's byte-by-byte loop.
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(_mm_min_epu8(v, max_control), v));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        // movemask of the raw bytes gathers each byte's top bit, which is set only for bytes >=
        // 0x80.
        const auto high_bits = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high_bits != 0 && first_high == none)
            first_high = i + static_cast<std::size_t>(__builtin_ctz(high_bits));
        if (mask == 0) {
            i += 16;
            continue;
        }
        // ctz gives the index of the first special byte in the block: a mask of 0b1000 moves i by
        // 3.
        i += static_cast<std::size_t>(__builtin_ctz(mask));
        // A high byte noted beyond the special one is simply checked again later.
        return;
    }
#else
    while (n - i >= 8) {
        const std::uint64_t w = load8(p + i);
        // A word holding a special byte stops the scan at the word's start without noting its high
        // bytes; the caller's byte loop then sees those bytes one at a time.
        if (string_specials(w) != 0) break;
        if ((w & highs) != 0 && first_high == none) first_high = i;
        i += 8;
    }
#endif
}

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Picks the field matching kind; the return after the switch is reached only for a kind outside
// the three cases.
std::string describe_number(const Number& n) {
    switch (n.kind) {
        case Number::Kind::uint:
            return describe_uint(n.u);
        case Number::Kind::int_:
            return describe_int(n.i);
        case Number::Kind::dbl:
            return describe_double(n.d);
    }
    return {};
}

ReadFailure Cursor::failure() const {
    // A stored message, such as the one fail_invalid_type builds, takes precedence over the fixed
    // text for the code.
    std::string description =
        fault_.has_message ? fault_.message : std::string(syntax_error_text(fault_.code));
    return failure_at(input(), fault_.pos, std::move(description));
}

int Cursor::skip_ws_run() {
    // Locals let the compiler keep the position in a register.
    const char* const p = p_;
    const std::size_t n = n_;
    std::size_t i = i_;
#if defined(__SSE2__)
    // Runs of whitespace: their end is found sixteen bytes at a time, and the bytes left
    // after the last full block one at a time below.
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ws));
        // Any mask short of all ones holds a non-whitespace byte, and the lowest set bit of ~mask
        // is its index within the block.
        if (mask != 0xFFFFu) {
            i += static_cast<std::size_t>(__builtin_ctz(~mask));
            i_ = i;
            return static_cast<unsigned char>(p[i]);
        }
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b != ' ' && b != '\n' && b != '\t' && b != '\r') {
            // The byte is returned without being consumed: i_ points at it, so callers look at it
            // and advance themselves.
            i_ = i;
            return b;
        }
    }
    i_ = n;
    return eof;
}

// The caller has consumed the first letter and passes the rest, such as "ull" after 'n'. i_ has
// already moved past a mismatching byte when the failure is recorded.
bool Cursor::parse_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (i_ >= n_) return fail_here(SyntaxError::eof_value);
        if (p_[i_++] != *rest) return fail_here(SyntaxError::expected_ident);
    }
    return true;
}

bool Cursor::read_hex4(std::uint16_t& out) {
    // With fewer than four bytes left the cursor moves to the end, so the failure is an unfinished
    // string.
    if (n_ - i_ < 4) {
        i_ = n_;
        return fail_here(SyntaxError::eof_string);
    }
    unsigned value = 0;
    bool ok = true;
    // All four bytes are read before judging, so i_ always advances by four and a bad digit is
    // reported after the whole group.
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(p_[i_ + static_cast<std::size_t>(k)]);
        ok = ok && h >= 0;
        value = (value << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
    }
    i_ += 4;
    if (!ok) return fail_here(SyntaxError::invalid_escape);
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool Cursor::parse_escape(std::string& scratch) {
    if (i_ >= n_) return fail_here(SyntaxError::eof_string);
    switch (p_[i_++]) {
        case '"':
            scratch.push_back('"');
            return true;
        case '\\':
            scratch.push_back('\\');
            return true;
        case '/':
            scratch.push_back('/');
            return true;
        case 'b':
            scratch.push_back('\b');
            return true;
        case 'f':
            scratch.push_back('\f');
            return true;
        case 'n':
            scratch.push_back('\n');
            return true;
        case 'r':
            scratch.push_back('\r');
            return true;
        case 't':
            scratch.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return fail_here(SyntaxError::invalid_escape);
    }
    std::uint16_t first = 0;
    if (!read_hex4(first)) return false;
    // A trailing half with no leading half before it fails at once.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail_here(SyntaxError::lone_leading_surrogate);
    // Values outside the surrogate range are appended directly as UTF-8.
    if (first < 0xD800 || first > 0xDBFF) {
        unicode::append_utf8(scratch, first);
        return true;
    }
    // A leading surrogate: a second escape with the trailing half must follow at once.
    for (const char expected : {'\\', 'u'}) {
        if (i_ >= n_) return fail_here(SyntaxError::eof_string);
        if (p_[i_++] != expected) return fail_here(SyntaxError::unexpected_end_of_hex_escape);
    }
    std::uint16_t second = 0;
    if (!read_hex4(second)) return false;
    if (second < 0xDC00 || second > 0xDFFF) return fail_here(SyntaxError::lone_leading_surrogate);
    const char32_t cp = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) +
                        (static_cast<char32_t>(second) - 0xDC00);
    unicode::append_utf8(scratch, cp);
    return true;
}

bool Cursor::skip_escape() {
    if (i_ >= n_) return fail_here(SyntaxError::eof_string);
    switch (p_[i_++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u': {
            std::uint16_t unused = 0;
            return read_hex4(unused);
        }
        default:
            return fail_here(SyntaxError::invalid_escape);
    }
}

// The opening quote has been consumed by the caller. out stays valid only while the input buffer,
// or scratch once an escape is met, is left unchanged.
bool Cursor::parse_string(std::string& scratch, std::string_view& out) {
    const std::size_t start = i_;
    std::size_t first_high = none;  // from here on the text needs a UTF-8 check
    bool escaped = false;
    std::size_t run = start;  // start of raw bytes not yet copied to scratch
    for (;;) {
        scan_plain(p_, n_, i_, first_high);
        if (i_ >= n_) return fail_here(SyntaxError::eof_string);
        const auto c = static_cast<unsigned char>(p_[i_]);
        if (c == '"') {
            std::string_view checked;
            if (escaped) {
                scratch.append(p_ + run, i_ - run);
                out = scratch;
                // With escapes the whole decoded text is checked, since positions in scratch no
                // longer line up with first_high's index into the input.
                checked = out;
            } else {
                out = std::string_view(p_ + start, i_ - start);
                // Without escapes the bytes before first_high are all ASCII, so only the rest
                // needs the UTF-8 check; a long ASCII string ending in one multibyte character is
                // checked from that character on.
                if (first_high < i_) checked = std::string_view(p_ + first_high, i_ - first_high);
            }
            ++i_;
            // i_ is already past the closing quote, so an encoding failure is reported after the
            // whole string.
            if (first_high != none && !unicode::is_valid_utf8(checked))
                return fail_here(SyntaxError::invalid_unicode);
            return true;
        }
        if (c == '\\') {
            if (!escaped) {
                // scratch is cleared only at the first escape; a string without escapes never
                // touches it and out views the input directly.
                scratch.clear();
                escaped = true;
            }
            // Raw bytes since the previous escape are copied before the next escape is decoded,
            // keeping the text in order.
            scratch.append(p_ + run, i_ - run);
            ++i_;
            if (!parse_escape(scratch)) return false;
            run = i_;
            continue;
        }
        if (c < 0x20) {
            ++i_;
            return fail_here(SyntaxError::control_character);
        }
        // The byte loop also sees bytes the wide scan left over, so high bytes there are noted
        // here.
        if (c >= 0x80 && first_high == none) first_high = i_;
        ++i_;
    }
}

bool Cursor::skip_string() {
    std::size_t unused = none;
    for (;;) {
        scan_plain(p_, n_, i_, unused);
        if (i_ >= n_) return fail_here(SyntaxError::eof_string);
        const auto c = static_cast<unsigned char>(p_[i_]);
        ++i_;
        if (c == '"') return true;
        if (c == '\\') {
            if (!skip_escape()) return false;
        } else if (c < 0x20) {
            return fail_here(SyntaxError::control_character);
        }
    }
}

// A leading zero followed by a digit, such as "01", is rejected; a lone "-" at the end of input
// fails as an unfinished value.
bool Cursor::parse_number_slow(Number& out) {
    const std::size_t start = i_;
    const bool negative = p_[i_] == '-';
    if (negative) ++i_;
    if (i_ >= n_) return fail_here(SyntaxError::eof_value);
    const char first = p_[i_++];
    if (!is_digit(first)) return fail_here(SyntaxError::invalid_number);
    if (first == '0' && is_digit(peek())) return fail_peeked(SyntaxError::invalid_number);
    return integer_digits(negative, start, out);
}

// The integer part's first digit is consumed; reads the rest and classifies the number.
bool Cursor::integer_digits(bool negative, std::size_t start, Number& out) {
    // The first integer digit has already been consumed, so it sits just before i_.
    std::uint64_t significand = static_cast<std::uint64_t>(p_[i_ - 1] - '0');
    bool fits = true;  // the digits so far fit in 64 bits
    // Up to 19 digits always fit: no overflow test for those.
    for (int digits = 1; digits < 19 && i_ < n_ && is_digit(p_[i_]); ++digits)
        significand = significand * 10 + static_cast<std::uint64_t>(p_[i_++] - '0');
    // Past 19 digits each step checks for overflow: 18446744073709551615 still fits,
    // 18446744073709551616 does not. Once overflowed, the remaining digits are consumed and the
    // number becomes a double.
    while (is_digit(peek())) {
        const auto digit = static_cast<std::uint64_t>(p_[i_] - '0');
        if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            fits = false;
        if (fits) significand = significand * 10 + digit;
        ++i_;
    }
    bool is_double = !fits;
    // Lets a huge exponent on an all-zero significand give zero, as in "0.000e99999999999".
    bool zero_digits = fits && significand == 0;  // every digit so far is 0
    if (peek() == '.') {
        ++i_;
        // A point must be followed by a digit: "1." at the end of input fails as an unfinished
        // value, "1.x" as an invalid number.
        if (!is_digit(peek()))
            return peek() == eof ? fail_peeked(SyntaxError::eof_value)
                                 : fail_peeked(SyntaxError::invalid_number);
        while (is_digit(peek())) {
            zero_digits = zero_digits && p_[i_] == '0';
            ++i_;
        }
        is_double = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++i_;
        bool exp_negative = false;
        if (peek() == '+' || peek() == '-') exp_negative = p_[i_++] == '-';
        // "1e" and "1e+" at the end of input fail as unfinished values; "1ex" fails as an invalid
        // number.
        if (i_ >= n_) return fail_here(SyntaxError::eof_value);
        if (!is_digit(p_[i_++])) return fail_here(SyntaxError::invalid_number);
        // Every digit is consumed, however many: the number ends after the last one, and so
        // does a failure. The value stops growing once it is beyond 32 bits.
        constexpr std::int64_t exponent_limit = std::numeric_limits<std::int32_t>::max();
        std::int64_t exponent = p_[i_ - 1] - '0';
        while (is_digit(peek())) {
            // The exponent stops growing once past the limit, so it ends at most one step beyond
            // it and int64 never overflows.
            if (exponent <= exponent_limit) exponent = exponent * 10 + (p_[i_] - '0');
            ++i_;
        }
        // For example "1e9999999999" fails as out of range, "1e-9999999999" gives 0.0 and
        // "-0e9999999999" gives -0.0.
        if (exponent > exponent_limit) {
            // Infinite unless the digits are all zero or the exponent is negative, which give
            // zero.
            if (!zero_digits && !exp_negative) return fail_here(SyntaxError::number_out_of_range);
            out.kind = Number::Kind::dbl;
            out.d = negative ? -0.0 : 0.0;
            return true;
        }
        is_double = true;
    }
    if (!is_double) {
        if (!negative) {
            out.kind = Number::Kind::uint;
            out.u = significand;
            return true;
        }
        // A negative integer fits when its magnitude is at most 2^63; exactly 2^63 maps straight
        // to the minimum, because negating it as int64 would overflow.
        if (significand != 0 && significand <= 9223372036854775808ULL) {
            out.kind = Number::Kind::int_;
            out.i = significand == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min()
                                                          : -static_cast<std::int64_t>(significand);
            return true;
        }
        // -0 and integers below -2^63 are doubles.
    }
    double value = 0.0;
    // from_chars reads the magnitude only; the sign is applied at the end so a zero result keeps
    // it.
    const auto res = std::from_chars(p_ + start + (negative ? 1 : 0), p_ + i_, value);
    // result_out_of_range covers both overflow and underflow. The walk finds the decimal exponent
    // of the first nonzero digit: "123e400" gives 3 - 1 - 0 + 400 = 402 > 0, out of range;
    // "0.001e-400" gives 1 - 1 - 3 - 400 = -403, so the value becomes zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small: the power of ten of the first nonzero digit tells which.
        std::int64_t int_digits = 0;
        std::int64_t first_nonzero = -1;
        std::int64_t digit_index = 0;
        std::int64_t exp10 = 0;
        bool in_fraction = false;
        for (std::size_t k = start + (negative ? 1 : 0); k < i_; ++k) {
            const char c = p_[k];
            if (c == '.') {
                in_fraction = true;
                continue;
            }
            if (c == 'e' || c == 'E') {
                const bool exp_negative = p_[k + 1] == '-';
                for (std::size_t m = k + 1; m < i_; ++m)
                    if (is_digit(p_[m]))
                        exp10 = std::min<std::int64_t>(exp10 * 10 + (p_[m] - '0'), 1 << 30);
                if (exp_negative) exp10 = -exp10;
                break;
            }
            if (!in_fraction) ++int_digits;
            if (first_nonzero < 0 && c != '0') first_nonzero = digit_index;
            ++digit_index;
        }
        if (first_nonzero >= 0 && int_digits - 1 - first_nonzero + exp10 > 0)
            return fail_here(SyntaxError::number_out_of_range);
        value = 0.0;
    } else if (std::isinf(value)) {
        return fail_here(SyntaxError::number_out_of_range);
    }
    out.kind = Number::Kind::dbl;
    out.d = negative ? -value : value;
    return true;
}

// The same grammar as parse_number_slow without computing a value; here input ending after the
// minus or the exponent marker fails as an invalid number rather than an unfinished value.
bool Cursor::skip_number() {
    if (p_[i_] == '-') ++i_;
    if (i_ >= n_) return fail_here(SyntaxError::invalid_number);
    const char first = p_[i_++];
    if (!is_digit(first)) return fail_here(SyntaxError::invalid_number);
    if (first == '0') {
        if (is_digit(peek())) return fail_peeked(SyntaxError::invalid_number);
    } else {
        while (is_digit(peek())) ++i_;
    }
    if (peek() == '.') {
        ++i_;
        if (!is_digit(peek())) return fail_peeked(SyntaxError::invalid_number);
        while (is_digit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++i_;
        if (peek() == '+' || peek() == '-') ++i_;
        if (i_ >= n_) return fail_here(SyntaxError::invalid_number);
        if (!is_digit(p_[i_++])) return fail_here(SyntaxError::invalid_number);
        while (is_digit(peek())) ++i_;
    }
    return true;
}

// The innermost open container is held in enclosing and only outer ones go on stack_, so a scalar
// inside an array needs no push or pop. frame is the container whose separators are read next.
bool Cursor::skip_value() {
    stack_.clear();
    char enclosing = 0;
    for (;;) {
        const int b = skip_ws();
        char frame = 0;
        switch (b) {
            case eof:
                return fail_peeked(SyntaxError::eof_value);
            case 'n':
                ++i_;
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                ++i_;
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                ++i_;
                if (!parse_ident("alse")) return false;
                break;
            case '"':
                ++i_;
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                // The container being left is saved before the new one opens.
                if (enclosing != 0) stack_.push_back(enclosing);
                enclosing = 0;
                ++i_;
                frame = static_cast<char>(b);
                break;
            default:
                if (b == '-' || is_digit(b)) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_peeked(SyntaxError::expected_value);
        }
        bool accept_comma = false;
        if (frame == 0) {
            if (enclosing != 0) {
                frame = enclosing;
                enclosing = 0;
            } else if (!stack_.empty()) {
                frame = stack_.back();
                stack_.pop_back();
            } else {
                // A scalar at the top level is the whole value.
                return true;
            }
            accept_comma = true;
        }
        // After a value (or an opening bracket): a comma, a closing bracket, or the next value.
        for (;;) {
            const int c = skip_ws();
            if (c == eof)
                return fail_peeked(frame == '[' ? SyntaxError::eof_list : SyntaxError::eof_object);
            // accept_comma is false just after an opening bracket, so in "[,1]" and "[1,]" the
            // comma or bracket reaches the value switch and fails as an expected value.
            if (c == ',' && accept_comma) {
                ++i_;
                break;
            }
            // After a closing bracket the loop stays here to read the separator that follows the
            // container just closed, as in "[[1],2]".
            if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
                ++i_;
                if (stack_.empty()) return true;
                frame = stack_.back();
                stack_.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return fail_peeked(frame == '[' ? SyntaxError::expected_comma_or_bracket
                                                : SyntaxError::expected_comma_or_brace);
            break;
        }
        // Each object member needs a string key and a colon before its value; an empty object was
        // already closed in the loop above.
        if (frame == '{') {
            const int q = skip_ws();
            if (q == eof) return fail_peeked(SyntaxError::eof_object);
            if (q != '"') return fail_peeked(SyntaxError::key_must_be_string);
            ++i_;
            if (!skip_string()) return false;
            const int colon = skip_ws();
            if (colon == eof) return fail_peeked(SyntaxError::eof_object);
            if (colon != ':') return fail_peeked(SyntaxError::expected_colon);
            ++i_;
        }
        enclosing = frame;
    }
}

// Consumes the mistyped scalar so the message can describe it, for example a number when a string
// was expected; for an array or object only the opening byte is looked at. If the value itself is
// malformed, that syntax failure is reported instead.
bool Cursor::fail_invalid_type(std::string_view expected) {
    std::string found;
    switch (peek()) {
        case 'n':
            ++i_;
            if (!parse_ident("ull")) return false;
            found = describe_null;
            break;
        case 't':
            ++i_;
            if (!parse_ident("rue")) return false;
            found = describe_bool(true);
            break;
        case 'f':
            ++i_;
            if (!parse_ident("alse")) return false;
            found = describe_bool(false);
            break;
        case '"': {
            ++i_;
            std::string scratch;
            std::string_view text;
            if (!parse_string(scratch, text)) return false;
            found = describe_string(text);
            break;
        }
        case '[':
            found = describe_array;
            break;
        case '{':
            found = describe_object;
            break;
        default: {
            const int c = peek();
            if (c != '-' && !is_digit(c)) return fail_peeked(SyntaxError::expected_value);
            Number n;
            if (!parse_number(n)) return false;
            found = describe_number(n);
        }
    }
    return fail_message(invalid_type_message(found, expected), i_);
}

}  // namespace moxtel::engine::json::detail
