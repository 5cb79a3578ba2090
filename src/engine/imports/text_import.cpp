/*
 * Parses two plain-text selection formats into clips. parse_legacy_selections keeps a running
 * title, hook and pending start phrase while reading START:, END:, HOOK: and title lines, and asks
 * find_occurrences for every take between each start and end phrase. parse_timed_blocks gathers
 * key: value lines into a TimedBlock and turns each finished block into one clip through
 * add_block_clip. Both read through LineReader, whose lines are views into the input text, so that
 * text must outlive the loop. Each stops at its first failure and also fails when no clip comes
 * out.
 */
#include "engine/imports/text_import.hpp"

#include <optional>

#include "engine/imports/timecode.hpp"
#include "engine/json/json_write.hpp"
#include "engine/records/stable_id.hpp"
#include "engine/search/occurrences.hpp"
#include "engine/text/unicode.hpp"

namespace moxtel::engine {

namespace {

constexpr std::string_view bullet = "\xE2\x80\xA2";

// Walks the text line by line: lines end at a line feed (a carriage return before it is
// dropped; a lone one is not a line end); each line comes out stripped of white space.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::optional<std::string_view> next() {
        // A text ending in a line feed gives no trailing empty line: for "a\n" the first call
        // returns "a" and moves pos_ to 2, the size, so the next call stops here.
        if (pos_ >= text_.size()) return std::nullopt;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view line = text_.substr(pos_, end - pos_);
        // For a last line without a line feed pos_ becomes size + 1, which the >= test above still
        // treats as the end.
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return unicode::trim(line);
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The rest of `line` after a keyword such as "START:" in any ASCII case, stripped.
std::optional<std::string_view> after_keyword(std::string_view line, std::string_view keyword) {
    // Only ASCII case is ignored, so "start:" and "Start:" match "START:", but "START :" with a
    // space before the colon does not.
    if (!unicode::starts_with_ascii_nocase(line, keyword)) return std::nullopt;
    return unicode::trim(line.substr(keyword.size()));
}

const std::string* find_value(const TimedBlock& block, std::string_view key) {
    const auto it = block.find(key);
    return it == block.end() ? nullptr : &it->second;
}

// Adds the block's clip, or nothing when it lacks a start or an end; a failure ends the import.
std::optional<std::string> add_block_clip(const TimedBlock& block, const Snapshot& snapshot,
                                          std::vector<Clip>& clips) {
    const std::string* start_text = find_value(block, "start");
    const std::string* end_text = find_value(block, "end");
    // A block without both keys is skipped rather than failing, so a BLOCK_ header followed only
    // by notes gives no clip.
    if (start_text == nullptr || end_text == nullptr) return std::nullopt;
    const auto start = parse_timecode(*start_text, snapshot.fps);
    if (!start) return start.error();
    const auto end = parse_timecode(*end_text, snapshot.fps);
    if (!end) return end.error();
    // Equal timecodes fail too: the end must come strictly after the start.
    if (*end <= *start) return std::string("Marker end must follow its start");

    const std::string* reel = find_value(block, "reel");
    const std::string* sentence = find_value(block, "sen");
    auto value_or_empty = [&](std::string_view key) {
        const std::string* value = find_value(block, key);
        return value ? *value : std::string();
    };

    Clip clip;
    // Without a "reel" key the title starts with "Reel", while the clip's reel field below stays
    // empty.
    clip.title = reel ? *reel : std::string("Reel");
    clip.title += ' ';
    clip.title += bullet;
    clip.title += ' ';
    clip.title += sentence ? std::string_view(*sentence) : std::string_view("Sentence");
    // The identity takes the composed title, so blocks with the same frames but different reel or
    // "sen" values feed different titles into it.
    clip.id = make_stable_id(snapshot.timeline_id, *start, *end, clip.title);
    clip.hook = value_or_empty("phrase");
    clip.start = *start;
    clip.end = *end;
    clip.approved = false;
    clip.status = "Legacy timed marker \xE2\x80\xA2 timeline-relative \xE2\x80\xA2 review required";
    clip.translation = value_or_empty("translation");
    clip.take_status = value_or_empty("status");
    clip.reel = reel ? *reel : std::string();
    clips.push_back(std::move(clip));
    return std::nullopt;
}

}  // namespace

tl::expected<std::vector<Clip>, std::string> parse_legacy_selections(std::string_view text,
                                                                     const Snapshot& snapshot,
                                                                     double max_seconds) {
    std::string title;
    std::string hook;
    std::string start_phrase;
    std::vector<Clip> clips;

    LineReader lines(text);
    while (const auto line = lines.next()) {
        if (line->empty()) continue;
        // START:, END: and HOOK: are tried before the title branch, so a title line can never
        // begin with one of these keywords.
        if (const auto rest = after_keyword(*line, "START:")) {
            start_phrase = *rest;
        } else if (const auto end_phrase = after_keyword(*line, "END:")) {
            // start_phrase is empty here when no START: line came before this END: line.
            std::vector<Clip> takes =
                find_occurrences(snapshot, start_phrase, *end_phrase, max_seconds);
            if (takes.empty())
                return tl::unexpected("No complete occurrence found for " + title +
                                      ". Select boundaries manually.");
            const std::string_view name = title.empty() ? std::string_view("Clip") : title;
            const std::size_t n = takes.size();
            // Takes are numbered from 1: three occurrences under the title "Intro" become "Intro",
            // a space, the bullet, then " take 1/3" up to " take 3/3", each with the current hook.
            for (std::size_t k = 1; k <= n; ++k) {
                Clip& take = takes[k - 1];
                take.title = name;
                take.title += ' ';
                take.title += bullet;
                take.title += " take ";
                json::append_uint(take.title, k);
                take.title += '/';
                json::append_uint(take.title, n);
                take.hook = hook;
                clips.push_back(std::move(take));
            }
            // Clearing the pending start phrase lets the next plain line be read as a title again.
            start_phrase.clear();
        } else if (const auto rest = after_keyword(*line, "HOOK:")) {
            hook = *rest;
        } else if (start_phrase.empty()) {
            std::string_view rest = *line;
            while (rest.starts_with("TITLE:")) rest.remove_prefix(6);
            title = unicode::trim(rest);
            hook.clear();
        }
        // Other lines while a start is pending are notes between START: and END:.
    }
    if (clips.empty()) return tl::unexpected(std::string("No START:/END: pairs found"));
    return clips;
}

tl::expected<std::vector<Clip>, std::string> parse_timed_blocks(std::string_view text,
                                                                const Snapshot& snapshot) {
    // Blocks are checked as they close, which fails at the same block as checking them all
    // afterwards and keeps only one block in memory.
    std::vector<Clip> clips;
    TimedBlock block;
    LineReader lines(text);
    while (const auto line = lines.next()) {
        // A header in any ASCII case closes the block being gathered and opens a new one whose
        // "id" is the whole header line.
        if (unicode::starts_with_ascii_nocase(*line, "BLOCK_")) {
            if (!block.empty()) {
                if (auto failure = add_block_clip(block, snapshot, clips))
                    return tl::unexpected(std::move(*failure));
                block.clear();
            }
            block.emplace("id", *line);
            continue;
        }
        const std::size_t colon = line->find(':');
        // Lines without a colon, blank lines included, are ignored. key: value lines before the
        // first header fill the same map, so they form a block of their own, checked when the
        // first header arrives.
        if (colon == std::string_view::npos) continue;
        // Keys are trimmed and lower-cased, so "Start :" and "START:" both set "start". The line
        // is cut at its first colon only, so a value such as "01:00:00:00" keeps its colons.
        std::string key = unicode::to_lower(unicode::trim(line->substr(0, colon)));
        block.insert_or_assign(std::move(key), std::string(unicode::trim(line->substr(colon + 1))));
    }
    // The last block has no following header to close it, so it is checked once the lines run out.
    if (!block.empty()) {
        if (auto failure = add_block_clip(block, snapshot, clips))
            return tl::unexpected(std::move(*failure));
    }
    if (clips.empty())
        return tl::unexpected(std::string("No complete timed BLOCK selections found"));
    return clips;
}

}  // namespace moxtel::engine
