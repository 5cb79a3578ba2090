// Operations on identities, search words, phrase matches, occurrences and overlaps.
#include <charconv>

#include "engine/records/record_read.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/search/occurrences.hpp"
#include "engine/search/words.hpp"
#include "probe.hpp"

namespace moxtel::probe {

namespace {

bool parse_frame(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string id_op(const Args& args, std::string_view) {
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (!parse_frame(args[1], start)) return error_line("invalid start frame: " + args[1]);
    if (!parse_frame(args[2], end)) return error_line("invalid end frame: " + args[2]);
    return engine::make_stable_id(args[0], start, end, args[3]);
}

std::string words_op(const Args&, std::string_view input) {
    std::string out;
    engine::SearchWordCursor cursor(input);
    bool first = true;
    while (const auto word = engine::next_search_word(cursor)) {
        if (!first) out.push_back('\n');
        out += *word;
        first = false;
    }
    return out;
}

std::string matches_op(const Args& args, std::string_view) {
    const auto snapshot = load_snapshot_file(args[1]);
    if (!snapshot) return error_line(snapshot.error());
    std::string out;
    for (const engine::PhraseMatch& m : engine::find_phrase_matches(snapshot->segments, args[0])) {
        if (!out.empty()) out.push_back('\n');
        out += std::to_string(m.first_segment) + " " + std::to_string(m.last_segment);
    }
    return out;
}

std::string occurrences_op(const Args& args, std::string_view) {
    const auto snapshot = load_snapshot_file(args[3]);
    if (!snapshot) return error_line(snapshot.error());
    return clips_form(
        engine::find_occurrences(*snapshot, args[0], args[1], parse_double_arg(args[2])));
}

std::string overlaps_op(const Args&, std::string_view input) {
    const auto clips = engine::read_document<std::vector<engine::Clip>>(input);
    if (!clips) return error_line(clips.error().text());
    return std::to_string(engine::count_overlapping_pairs(*clips));
}

constexpr Op ops[] = {
    {"id", 4, 4, id_op},
    {"words", 0, 0, words_op},
    {"matches", 2, 2, matches_op},
    {"occurrences", 4, 4, occurrences_op},
    {"overlaps", 0, 0, overlaps_op},
};

}  // namespace

std::span<const Op> search_ops() {
    return ops;
}

}  // namespace moxtel::probe
