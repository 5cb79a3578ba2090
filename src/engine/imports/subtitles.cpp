#include "engine/imports/subtitles.hpp"

#include <algorithm>

#include "engine/imports/timecode.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/text/numeric.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::engine {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view arrow = "-->";

// Byte order marks off the front; CR LF and lone CR become LF.
std::string normalise(std::string_view text) {
    while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t cr; (cr = text.find('\r', from)) != std::string_view::npos;) {
        out.append(text.substr(from, cr - from));
        out.push_back('\n');
        from = cr + 1;
        if (from < text.size() && text[from] == '\n') ++from;
    }
    out.append(text.substr(from));
    return out;
}

// The first run of non-White_Space characters of `text`, or the empty text.
std::string_view first_word(std::string_view text) {
    const std::string_view rest = unicode::trim_start(text);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t next = pos;
        if (unicode::is_white_space(unicode::decode_utf8(rest, next))) break;
        pos = next;
    }
    return rest.substr(0, pos);
}

struct CueTimes {
    double start = 0.0;
    double end = 0.0;
};

std::optional<CueTimes> read_timing_line(std::string_view line) {
    const std::size_t first = line.find(arrow);
    const std::string_view after = line.substr(first + arrow.size());
    const auto start = parse_cue_time(line.substr(0, first));
    if (!start) return std::nullopt;
    const auto end = parse_cue_time(first_word(after.substr(0, after.find(arrow))));
    if (!end) return std::nullopt;
    return CueTimes{*start, *end};
}

}  // namespace

tl::expected<std::vector<Segment>, std::string> parse_subtitle_cues(std::string_view text,
                                                                    double fps,
                                                                    std::string_view source) {
    const std::string normalised = normalise(text);
    const std::string_view all = normalised;
    std::vector<Segment> units;

    std::size_t block_begin = 0;
    for (bool last = false; !last;) {
        const std::size_t cut = all.find("\n\n", block_begin);
        last = cut == std::string_view::npos;
        const std::size_t block_end = last ? all.size() : cut;
        std::string_view block = all.substr(block_begin, block_end - block_begin);
        block_begin = block_end + 2;

        // A line feed at the very end closes the last line without opening another.
        if (block.ends_with('\n')) block.remove_suffix(1);
        const std::size_t arrow_at = block.find(arrow);
        if (arrow_at == std::string_view::npos) continue;
        // The timing line is the line holding the first arrow; the lines before it drop.
        const std::size_t line_begin = block.rfind('\n', arrow_at);
        const std::size_t timing_begin = line_begin == std::string_view::npos ? 0 : line_begin + 1;
        const std::size_t timing_end = std::min(block.find('\n', arrow_at), block.size());
        const auto times = read_timing_line(block.substr(timing_begin, timing_end - timing_begin));
        if (!times) continue;
        // Not a number compares false and so passes.
        if (times->end <= times->start)
            return tl::unexpected(std::string("Subtitle end precedes start"));

        // The text lines joined with one space: each inner line feed becomes the space.
        std::string joined;
        if (timing_end < block.size()) {
            joined.assign(block.substr(timing_end + 1));
            std::replace(joined.begin(), joined.end(), '\n', ' ');
        }

        Segment unit;
        unit.start = round_to_i64(times->start * fps);
        unit.end = round_to_i64(times->end * fps);
        unit.id = make_stable_id(source, unit.start, unit.end, joined);
        unit.text = std::move(joined);
        unit.source = std::string(source);
        unit.estimated = true;
        units.push_back(std::move(unit));
    }

    if (units.empty()) return tl::unexpected(std::string("No valid SRT/VTT cues found"));
    const auto by_start = [](const Segment& a, const Segment& b) { return a.start < b.start; };
    // Files are nearly always in order already; the merge sort would still move every unit.
    if (!std::is_sorted(units.begin(), units.end(), by_start))
        std::stable_sort(units.begin(), units.end(), by_start);
    return units;
}

}  // namespace moxtel::engine
