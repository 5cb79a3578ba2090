#include "engine/search/words.hpp"

#include <unicode/uchar.h>

#include "engine/text/unicode.hpp"

namespace moxtel::engine {

namespace {

// Prefix function of the phrase's word numbers, for a single pass over the transcript.
std::vector<std::size_t> failure_table(const std::vector<std::uint32_t>& pattern) {
    std::vector<std::size_t> fail(pattern.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = fail[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        fail[i] = k;
    }
    return fail;
}

}  // namespace

namespace detail {

namespace {

// Lower case of the letters of a few busy two-byte ranges (Latin-1, basic Greek, basic
// Cyrillic), or 0 for any other character. Every answer here equals ICU's.
constexpr char32_t common_letter_lower(char32_t cp) {
    if (cp >= 0xC0 && cp <= 0xFF) {
        if (cp == 0xD7 || cp == 0xF7) return 0;
        return cp <= 0xDE ? cp + 0x20 : cp;
    }
    if (cp >= 0x391 && cp <= 0x3CE) {
        if (cp <= 0x3A9) return cp == 0x3A2 ? 0 : cp + 0x20;
        return cp >= 0x3AC ? cp : 0;
    }
    if (cp >= 0x400 && cp <= 0x45F) return cp < 0x410 ? cp + 0x50 : cp < 0x430 ? cp + 0x20 : cp;
    return 0;
}

// Letters without case in the busy three-byte ranges: kana, CJK ideographs, Hangul.
constexpr bool common_uncased_letter(char32_t cp) {
    return (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FA) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3);
}

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

CharsRead search_word_chars(std::string_view text, std::size_t pos, std::string& word) {
    const std::size_t size = text.size();
    std::size_t i = pos;
    // Characters of the busy ranges gather in a local buffer, taken by the word in one append.
    char buffer[64];
    std::size_t held = 0;
    while (i < size && static_cast<unsigned char>(text[i]) >= 0x80) {
        if (held > sizeof buffer - 3) {
            word.append(buffer, held);
            held = 0;
        }
        const auto b0 = static_cast<unsigned char>(text[i]);
        // Busy ranges first, without a call into ICU.
        if (b0 >= 0xC3 && b0 <= 0xD1 && i + 1 < size && continuation(text[i + 1])) {
            const char32_t cp =
                ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            if (const char32_t lower = common_letter_lower(cp)) {
                buffer[held++] = static_cast<char>(0xC0 | (lower >> 6));
                buffer[held++] = static_cast<char>(0x80 | (lower & 0x3F));
                i += 2;
                continue;
            }
        } else if (b0 >= 0xE3 && b0 <= 0xED && i + 2 < size && continuation(text[i + 1]) &&
                   continuation(text[i + 2])) {
            const char32_t cp = ((b0 & 0x0Fu) << 12) |
                                ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            if (common_uncased_letter(cp)) {
                buffer[held++] = text[i];
                buffer[held++] = text[i + 1];
                buffer[held++] = text[i + 2];
                i += 3;
                continue;
            }
        }
        word.append(buffer, held);
        held = 0;
        // Otherwise one category look-up answers most characters: White_Space is exactly Zs,
        // Zl, Zp and U+0085; every letter is Alphabetic; and only Lu, Lt, Nl and So characters
        // have a lower case other than themselves, so the others are copied as they stand.
        // Marks and symbols still ask for Alphabetic.
        const std::size_t begin = i;
        const char32_t cp = unicode::decode_utf8(text, i);
        const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(cp)));
        if (type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR ||
            type == U_PARAGRAPH_SEPARATOR || cp == 0x85)
            return {i, true};
        switch (type) {
            case U_LOWERCASE_LETTER:
            case U_MODIFIER_LETTER:
            case U_OTHER_LETTER:
            case U_DECIMAL_DIGIT_NUMBER:
            case U_OTHER_NUMBER:
                word.append(text.data() + begin, i - begin);
                break;
            case U_UPPERCASE_LETTER:
            case U_TITLECASE_LETTER:
            case U_LETTER_NUMBER:
                unicode::append_lower(word, cp);
                break;
            default:
                if (unicode::is_alphanumeric(cp)) unicode::append_lower(word, cp);
                break;
        }
    }
    word.append(buffer, held);
    return {i, false};
}

std::optional<std::string_view> next_changed_search_word(SearchWordCursor& cursor,
                                                         std::size_t run_start, std::size_t run_end,
                                                         std::size_t pos) {
    const std::string_view text = cursor.text;
    const std::size_t size = text.size();
    std::string& word = cursor.scratch;
    word.clear();
    if (run_end > run_start) word.append(text.data() + run_start, run_end - run_start);
    std::size_t i = pos;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            const unsigned char kept = search_bytes[byte];
            ++i;
            if (kept < 0x80) {
                word.push_back(static_cast<char>(kept));
            } else if (kept == separator_byte && !word.empty()) {
                break;
            }
            continue;
        }
        const CharsRead read = search_word_chars(text, i, word);
        i = read.pos;
        if (read.separator && !word.empty()) break;
    }
    cursor.pos = i;
    // Pieces that keep nothing are passed over; an empty word remains only at the end.
    if (!is_not_empty(word)) return std::nullopt;
    return std::string_view(word);
}

}  // namespace detail

std::string normalize_word(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    std::size_t i = 0;
    while (i < piece.size()) {
        const auto byte = static_cast<unsigned char>(piece[i]);
        if (byte < 0x80) {
            const unsigned char kept = detail::search_bytes[byte];
            if (kept < 0x80) out.push_back(static_cast<char>(kept));
            ++i;
            continue;
        }
        const char32_t cp = unicode::decode_utf8(piece, i);
        if (unicode::is_alphanumeric(cp)) unicode::append_lower(out, cp);
    }
    return out;
}

std::vector<std::string> search_words(std::string_view text) {
    std::vector<std::string> words;
    SearchWordCursor cursor(text);
    while (const auto word = next_search_word(cursor)) words.emplace_back(*word);
    return words;
}

PhraseWords::PhraseWords(std::string_view phrase)
    : words_(search_words(phrase)), slots_(slot_count, other_word) {
    // Past a handful of distinct words a map keeps numbering and look-up linear.
    const bool use_map = words_.size() > 8;
    ids_.reserve(words_.size());
    for (std::size_t i = 0; i < words_.size(); ++i) {
        auto id = static_cast<std::uint32_t>(i);
        if (use_map) {
            id = lookup_.emplace(words_[i], id).first->second;
        } else {
            for (std::uint32_t d : distinct_) {
                if (words_[d] == words_[i]) {
                    id = d;
                    break;
                }
            }
        }
        ids_.push_back(id);
        if (id == i) {
            distinct_.push_back(id);
            std::uint32_t& slot = slots_[slot_of(words_[i])];
            slot = slot == other_word ? id : shared_slot;
        }
    }
}

std::uint32_t PhraseWords::find_id(std::string_view word) const {
    if (lookup_.empty()) {
        for (std::uint32_t d : distinct_)
            if (words_[d] == word) return d;
        return other_word;
    }
    const auto it = lookup_.find(word);
    return it == lookup_.end() ? other_word : it->second;
}

std::vector<IndexedWord> flatten_words(const std::vector<Segment>& segments,
                                       const PhraseWords& phrase) {
    std::vector<IndexedWord> flat;
    SearchWordCursor cursor;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        cursor.start(segments[s].text);
        while (const auto word = next_search_word(cursor))
            flat.push_back({phrase.id_of(*word), static_cast<std::uint32_t>(s)});
    }
    return flat;
}

bool segments_join(const Segment& k, const Segment& next) {
    // The gap is compared exactly: a wrapped difference would let units far apart join.
    const bool close =
        next.start <= k.end ||
        static_cast<std::uint64_t>(next.start) - static_cast<std::uint64_t>(k.end) <= 120;
    return close && next.start >= k.start && next.source == k.source;
}

std::optional<PhraseMatch> match_phrase_at(const PhraseWords& phrase,
                                           const std::vector<IndexedWord>& words,
                                           const std::vector<Segment>& segments,
                                           std::size_t position) {
    const std::size_t n = phrase.size();
    if (n == 0 || position > words.size() || words.size() - position < n) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i)
        if (words[position + i].word != phrase.id_at(i)) return std::nullopt;
    const std::size_t first = words[position].segment;
    const std::size_t last = words[position + n - 1].segment;
    for (std::size_t k = first; k < last; ++k)
        if (!segments_join(segments[k], segments[k + 1])) return std::nullopt;
    return PhraseMatch{first, last};
}

std::vector<PhraseMatch> find_phrase_matches(const std::vector<Segment>& segments,
                                             std::string_view phrase) {
    const PhraseWords phrase_words(phrase);
    std::vector<PhraseMatch> matches;
    if (phrase_words.empty()) return matches;
    const std::vector<std::uint32_t>& pattern = phrase_words.ids();
    const std::size_t n = pattern.size();
    const std::vector<std::size_t> fail = failure_table(pattern);
    matches.reserve(segments.size());

    // One pass: each word is reduced to its number among the phrase's words and fed to an
    // automaton over those numbers, so every place where the whole phrase starts is found
    // without going back over the words. A match is made only of phrase words, so keeping
    // the segment of the last n phrase words is enough to know where it began.
    std::vector<std::uint32_t> recent(n, 0);
    std::size_t newest = n - 1;
    // broken[k]: how many neighbouring pairs before segment k do not join; built when a
    // match first spans segments, so that each span is tested in constant time.
    std::vector<std::size_t> broken;
    SearchWordCursor cursor;
    std::size_t state = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        cursor.start(segments[s].text);
        while (const auto word = next_search_word(cursor)) {
            const std::uint32_t id = phrase_words.id_of(*word);
            if (id == PhraseWords::other_word) {
                state = 0;
                continue;
            }
            if (n == 1) {
                matches.push_back({s, s});
                continue;
            }
            newest = newest + 1 == n ? 0 : newest + 1;
            recent[newest] = static_cast<std::uint32_t>(s);
            while (state > 0 && pattern[state] != id) state = fail[state - 1];
            if (pattern[state] == id) ++state;
            if (state < n) continue;
            state = fail[n - 1];
            const std::size_t first = recent[newest + 1 == n ? 0 : newest + 1];
            if (s > first) {
                if (broken.empty()) {
                    broken.resize(segments.size(), 0);
                    for (std::size_t k = 1; k < segments.size(); ++k)
                        broken[k] =
                            broken[k - 1] + (segments_join(segments[k - 1], segments[k]) ? 0 : 1);
                }
                if (broken[s] != broken[first]) continue;
            }
            matches.push_back({first, s});
        }
    }
    return matches;
}

}  // namespace moxtel::engine
