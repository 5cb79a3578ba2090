/*
 * Converts editor timecodes to frame numbers and subtitle cue times to seconds. parse_timecode
 * trims the text and strips brackets, splits it into exactly four parts, reads each through
 * parse_timecode_part, checks minutes, seconds and frames against the rounded frame rate, and
 * computes the frame number in 128-bit arithmetic so that overflow is caught before narrowing to
 * 64 bits. parse_cue_time splits into three or four parts and reads each with read_cue_part, which
 * accepts only a sign, digits and an exponent.
 */
#include "engine/imports/timecode.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/text/numeric.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::engine {

namespace {

// __int128 is a compiler extension; __extension__ keeps pedantic warnings about it quiet.
__extension__ typedef __int128 Wide;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Cuts `text` at every byte of `separators`. Gives false when there are not exactly N parts,
// without looking further than needed.
template <std::size_t N>
bool split_exact(std::string_view text, std::string_view separators,
                 std::array<std::string_view, N>& parts) {
    std::size_t count = 0;
    std::size_t begin = 0;
    // The loop runs one step past the end so that the text after the last separator closes the
    // final part. With N = 4, "01:02:03:04" gives four parts; "1:2:3:4:5" returns false at its
    // fifth cut; an empty text gives one empty part.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos) continue;
        if (count == N) return false;
        parts[count++] = text.substr(begin, i - begin);
        begin = i + 1;
    }
    return count == N;
}

std::string invalid(std::string_view whole) {
    return "Invalid timecode: " + std::string(whole);
}
std::string out_of_range(std::string_view whole) {
    return "Out-of-range timecode: " + std::string(whole);
}

// Sign, digits, optional exponent; nothing else (no point: it is a separator here).
bool is_plain_number(std::string_view s) {
    std::size_t i = 0;
    // For example "-12" and "1e5" pass, while "1.5", "e5" and "1e" fail.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exponent = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == exponent) return false;
    }
    return i == s.size();
}

std::optional<double> read_cue_part(std::string_view s) {
    if (!is_plain_number(s)) return std::nullopt;
    // from_chars rejects a leading plus, so it is skipped; a minus is left for from_chars to read.
    const std::string_view unsigned_part = s.front() == '+' ? s.substr(1) : s;
    double value = 0.0;
    const auto result =
        std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), value);
    if (result.ec == std::errc()) return value;
    // Beyond the range of a double: strtod gives infinity or zero, as IEEE reading should.
    const std::string copy(s);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

tl::expected<std::int64_t, std::string> parse_timecode_part(std::string_view part,
                                                            std::string_view whole) {
    std::string_view digits = part;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // A lone sign, or an empty part such as the one in "01::02:03", is invalid.
    if (digits.empty()) return tl::unexpected(invalid(whole));
    for (char c : digits)
        if (!is_digit(c)) return tl::unexpected(invalid(whole));
    // from_chars takes the minus sign itself but not a plus.
    const std::string_view number = part.front() == '+' ? digits : part;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Every byte is already a digit here, so from_chars fails only when the value is beyond the
    // signed 64-bit range, as with twenty nines.
    if (ec != std::errc() || ptr != number.data() + number.size())
        return tl::unexpected(invalid(whole));
    return value;
}

tl::expected<std::int64_t, std::string> parse_timecode(std::string_view text, double fps) {
    std::string_view core = unicode::trim(text);
    while (!core.empty() && (core.front() == '[' || core.front() == ']')) core.remove_prefix(1);
    while (!core.empty() && (core.back() == '[' || core.back() == ']')) core.remove_suffix(1);

    std::array<std::string_view, 4> parts;
    if (!split_exact(core, ":;.", parts)) return tl::unexpected(invalid(text));
    std::array<std::int64_t, 4> values{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto value = parse_timecode_part(parts[i], text);
        if (!value) return tl::unexpected(std::move(value.error()));
        values[i] = *value;
    }
    const auto [hours, minutes, seconds, frames] = values;

    // The frame field is checked against the rounded rate: at 29.97 fps the nominal rate is 30,
    // allowing frames 0 to 29. At 25 fps "01:00:00:10" gives (60 * 60 + 0) * 25 + 10 = 90010.
    const std::int64_t nominal = round_to_i64(fps);
    if (minutes > 59 || seconds > 59 || frames >= nominal)
        return tl::unexpected(out_of_range(text));

    // Wide arithmetic: every intermediate value of in-range parts fits except the product with
    // the rate, which is checked; a result beyond 64 bits is out of range.
    const Wide total_minutes = Wide(hours) * 60 + minutes;
    Wide frame = 0;
    const bool overflow =
        __builtin_mul_overflow(total_minutes * 60 + seconds, Wide(nominal), &frame);
    // After an overflow nothing is added and frame is not used; the range check below reports the
    // text as out of range.
    frame += overflow ? 0 : frames;

    // A ';' anywhere selects drop-frame. At 29.97 fps "00:10:00;00" gives 600 * 30 = 18000 minus 2
    // * (10 - 1) = 17982, and "00:01:00;02" gives 1802 minus 2 = 1800.
    if (core.find(';') != std::string_view::npos) {
        Wide dropped = 0;
        if (nominal == 30)
            dropped = 2;
        else if (nominal == 60)
            dropped = 4;
        else
            return tl::unexpected(std::string("Drop-frame requires 29.97 or 59.94 fps"));
        // Division truncates toward zero, as in C++.
        frame -= dropped * (total_minutes - total_minutes / 10);
    }
    // The range is checked after the drop-frame subtraction, which can move the value either way
    // when parts carry signs.
    if (overflow || frame > std::numeric_limits<std::int64_t>::max() ||
        frame < std::numeric_limits<std::int64_t>::min())
        return tl::unexpected(out_of_range(text));
    return static_cast<std::int64_t>(frame);
}

std::optional<double> parse_cue_time(std::string_view text) {
    std::array<std::string_view, 4> four;
    std::array<std::string_view, 3> three;
    const std::string_view core = unicode::trim(text);
    // Three parts read as minutes, seconds and thousandths: "01:02.500" gives 62.5. The last part
    // is divided by 1000 whatever its digit count, so "1:02.5" gives 62.005.
    if (split_exact(core, ":,.", three)) {
        const auto a = read_cue_part(three[0]);
        const auto b = read_cue_part(three[1]);
        const auto c = read_cue_part(three[2]);
        if (!a || !b || !c) return std::nullopt;
        return (*a * 60.0 + *b) + *c / 1000.0;
    }
    // Four parts read as hours, minutes, seconds and thousandths: "00:01:02,500" gives 62.5.
    if (split_exact(core, ":,.", four)) {
        const auto a = read_cue_part(four[0]);
        const auto b = read_cue_part(four[1]);
        const auto c = read_cue_part(four[2]);
        const auto d = read_cue_part(four[3]);
        if (!a || !b || !c || !d) return std::nullopt;
        return ((*b * 60.0 + *a * 3600.0) + *c) + *d / 1000.0;
    }
    return std::nullopt;
}

}  // namespace moxtel::engine
