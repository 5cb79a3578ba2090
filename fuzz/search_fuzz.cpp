// Any text gives search words, matches and candidates, and the fast searches agree with the
// position-by-position definitions. Input: start phrase line, end phrase line, then one
// transcript unit per line; frames and sources are drawn from the line bytes.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search/occurrences.hpp"
#include "engine/search/words.hpp"
#include "engine/text/numeric.hpp"

using namespace moxtel::engine;

namespace {

std::string_view next_line(std::string_view& rest) {
    const std::size_t cut = rest.find('\n');
    const std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return line;
}

// Mostly small frames, now and then the extremes of the range.
std::int64_t frame_from(std::string_view line, std::uint64_t salt) {
    std::uint64_t h = (salt + 1) * 0x9E3779B97F4A7C15ull;
    for (const char c : line.substr(0, 6))
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    switch (h % 24) {
        case 0:
            return std::numeric_limits<std::int64_t>::max();
        case 1:
            return std::numeric_limits<std::int64_t>::min();
        default:
            return static_cast<std::int64_t>(h % 600) - 60;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    SearchWordCursor cursor(input);
    while (const auto word = next_search_word(cursor))
        if (word->empty() || cursor.pos > input.size()) __builtin_trap();

    std::string_view rest = input;
    const std::string start_phrase(next_line(rest));
    const std::string end_phrase(next_line(rest));
    Snapshot snapshot;
    snapshot.timeline_id = "fuzz";
    snapshot.fps = 1.0 + static_cast<double>(size % 30);
    std::uint64_t k = 0;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        Segment s;
        s.start = frame_from(line, 2 * k);
        s.end = frame_from(line, 2 * k + 1);
        s.text = std::string(line);
        s.source = line.size() % 3 == 0 ? "b" : "";
        snapshot.segments.push_back(std::move(s));
        ++k;
    }
    const std::vector<Segment>& segments = snapshot.segments;

    // Phrase matches against testing every word position.
    const PhraseWords phrase(start_phrase);
    const std::vector<IndexedWord> flat = flatten_words(segments, phrase);
    std::vector<PhraseMatch> expected;
    for (std::size_t p = 0; p < flat.size(); ++p)
        if (auto m = match_phrase_at(phrase, flat, segments, p)) expected.push_back(*m);
    const std::vector<PhraseMatch> starts = find_phrase_matches(segments, start_phrase);
    if (starts != expected) __builtin_trap();

    // Candidates against scanning every end match.
    const double max_seconds = static_cast<double>(size % 200) - 10.0;
    const std::vector<PhraseMatch> ends = find_phrase_matches(segments, end_phrase);
    const std::vector<Clip> clips =
        find_occurrences(snapshot, start_phrase, end_phrase, max_seconds);
    std::vector<Clip> scanned;
    const std::int64_t limit = round_to_i64(max_seconds * snapshot.fps);
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (auto c = make_occurrence_candidate(starts, snapshot, ends, limit, start_phrase, i,
                                               starts[i]))
            scanned.push_back(*c);
    if (clips != scanned) __builtin_trap();

    // Overlap count against every pair, on the units' ranges.
    std::vector<Clip> ranges(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        ranges[i].start = segments[i].start;
        ranges[i].end = segments[i].end;
    }
    std::uint64_t pairs = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            if (ranges[i].start < ranges[j].end && ranges[j].start < ranges[i].end) ++pairs;
    if (count_overlapping_pairs(ranges) != pairs) __builtin_trap();
    return 0;
}
