/*
 * Turns transcript text into search words and finds where a phrase's words occur in order across
 * segments. A search word is the lower-cased alphanumeric characters of a White_Space-separated
 * piece. PhraseWords numbers the phrase's distinct words, and each transcript word becomes one of
 * those numbers or other_word, so matching compares integers. find_phrase_matches feeds these
 * numbers through a prefix-function automaton in one pass, then keeps only matches whose segments
 * all join.
 */
#include "engine/words.hpp"

#include "engine/unicode.hpp"

namespace moxtel::engine {

namespace {

// What an ASCII byte does in a search word: separates pieces, is dropped, or is kept as the
// byte given (already lower-cased).
constexpr char ascii_separator = 1;
// Kept entries are always digits or lower-case letters, so the values 0 and 1 can never be taken
// for a kept byte.
constexpr char ascii_dropped = 0;

constexpr std::array<char, 128> make_ascii_table() {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            table[c] = ascii_separator;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            table[c] = static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            table[c] = static_cast<char>(c + 32);
        } else {
            table[c] = ascii_dropped;
        }
    }
    return table;
}

constexpr std::array<char, 128> ascii_table = make_ascii_table();

// Prefix function of the phrase's word numbers, for a single pass over the transcript.
std::vector<std::size_t> failure_table(const std::vector<std::uint32_t>& pattern) {
    // fail[i] is the length of the longest proper prefix of the pattern that ends at i. For ids 0
    // 1 0 1 2 ("a b a b c") it is 0 0 1 2 0.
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

// Separators before any kept character are skipped, and punctuation is dropped without splitting,
// so "Hello, World!" gives "hello" then "world". Returns false only when the text runs out with
// nothing kept. pos is left just past the separator that ended the word.
bool next_search_word(std::string_view text, std::size_t& pos, std::string& word) {
    word.clear();
    const std::size_t size = text.size();
    std::size_t i = pos;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            const char kept = ascii_table[byte];
            ++i;
            if (kept == ascii_separator) {
                if (!word.empty()) break;
            } else if (kept != ascii_dropped) {
                word.push_back(kept);
            }
            continue;
        }
        const char32_t cp = unicode::decode_utf8(text, i);
        if (unicode::is_white_space(cp)) {
            if (!word.empty()) break;
        } else if (unicode::is_alphanumeric(cp)) {
            unicode::append_lower(word, cp);
        }
    }
    pos = i;
    return is_not_empty(word);
}

// Uses the same mapping as next_search_word, but White_Space is dropped as well, so the whole
// piece becomes one string.
std::string normalize_word(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    std::size_t i = 0;
    while (i < piece.size()) {
        const auto byte = static_cast<unsigned char>(piece[i]);
        if (byte < 0x80) {
            const char kept = ascii_table[byte];
            if (kept != ascii_separator && kept != ascii_dropped) out.push_back(kept);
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
    std::string word;
    std::size_t pos = 0;
    while (next_search_word(text, pos, word)) words.push_back(word);
    return words;
}

// Each word's number is the index of its first occurrence: "to be or not to be" gives 0 1 2 3 0 1
// and distinct_ 0 1 2 3. Only first occurrences set a bit in the 1024-bit filter.
PhraseWords::PhraseWords(std::string_view phrase) : words_(search_words(phrase)) {
    // Past a handful of distinct words a map keeps numbering and look-up linear.
    const bool use_map = words_.size() > 8;
    ids_.reserve(words_.size());
    for (std::size_t i = 0; i < words_.size(); ++i) {
        auto id = static_cast<std::uint32_t>(i);
        if (use_map) {
            // emplace keeps an existing entry, so a repeated word gets the number of its first
            // occurrence.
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
            const std::size_t slot = filter_slot(words_[i]);
            filter_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        }
    }
}

// Requires a non-empty word. For "be": 2*131 + 98*31 + 101 = 3401, and 3401 % 1024 = 329, which is
// bit 9 of filter_[5].
std::size_t PhraseWords::filter_slot(std::string_view word) {
    const auto first = static_cast<unsigned char>(word.front());
    const auto last = static_cast<unsigned char>(word.back());
    return (word.size() * 131 + first * 31 + last) % 1024;
}

std::uint32_t PhraseWords::id_of(std::string_view word) const {
    // The empty check also keeps filter_slot from reading front and back of an empty string.
    if (word.empty() || words_.empty()) return other_word;
    const std::size_t slot = filter_slot(word);
    // A clear bit proves the word is not in the phrase. A set bit may come from another word in
    // the same slot, so the word is still compared.
    if ((filter_[slot / 64] >> (slot % 64) & 1) == 0) return other_word;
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
    std::string word;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const std::string& text = segments[s].text;
        std::size_t pos = 0;
        while (next_search_word(text, pos, word))
            flat.push_back({phrase.id_of(word), static_cast<std::uint32_t>(s)});
    }
    return flat;
}

bool segments_join(const Segment& k, const Segment& next) {
    // The gap is compared exactly: a wrapped difference would let units far apart join.
    const bool close = next.start <= k.end || static_cast<std::uint64_t>(next.start) -
                                                      static_cast<std::uint64_t>(k.end) <=
                                                  120;
    // Overlapping or touching units count as close, and a gap of exactly 120 still joins: end 1000
    // joins start 1120 but not start 1121.
    return close && next.start >= k.start && next.source == k.source;
}

std::optional<PhraseMatch> match_phrase_at(const PhraseWords& phrase,
                                           const std::vector<IndexedWord>& words,
                                           const std::vector<Segment>& segments,
                                           std::size_t position) {
    const std::size_t n = phrase.size();
    // Position is checked against the size before subtracting, so size - position cannot wrap.
    if (n == 0 || position > words.size() || words.size() - position < n) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i)
        if (words[position + i].word != phrase.id_at(i)) return std::nullopt;
    const std::size_t first = words[position].segment;
    const std::size_t last = words[position + n - 1].segment;
    // Every neighbouring pair from the first to the last covered segment must join, not just the
    // two ends.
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

    // One pass: every word is reduced to its number in the phrase and fed to the automaton, so
    // each place where the whole phrase starts is found without comparing word by word again.
    std::vector<IndexedWord> flat;
    std::vector<std::size_t> starts;
    std::string word;
    std::size_t state = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const std::string& text = segments[s].text;
        std::size_t pos = 0;
        while (next_search_word(text, pos, word)) {
            const std::uint32_t id = phrase_words.id_of(word);
            flat.push_back({id, static_cast<std::uint32_t>(s)});
            // No phrase word equals other_word, so any partial match is lost and the automaton
            // restarts.
            if (id == PhraseWords::other_word) {
                state = 0;
                continue;
            }
            while (state > 0 && pattern[state] != id) state = fail[state - 1];
            if (pattern[state] == id) ++state;
            if (state == n) {
                starts.push_back(flat.size() - n);
                // Falling back instead of resetting keeps overlapping matches. For phrase "a a"
                // over "a a a" the state goes 1, then 2 (start 0, back to 1), then 2 again (start
                // 1).
                state = fail[n - 1];
            }
        }
    }

    // broken[k]: how many neighbouring pairs before segment k do not join. Built only when a
    // match spans segments, so each span is tested in constant time.
    std::vector<std::size_t> broken;
    matches.reserve(starts.size());
    for (const std::size_t p : starts) {
        const std::size_t first = flat[p].segment;
        const std::size_t last = flat[p + n - 1].segment;
        if (last > first) {
            if (broken.empty()) {
                broken.resize(segments.size(), 0);
                for (std::size_t k = 1; k < segments.size(); ++k)
                    broken[k] = broken[k - 1] + (segments_join(segments[k - 1], segments[k]) ? 0 : 1);
            }
            // The span joins throughout exactly when no break lies between first and last. If only
            // pair 1–2 fails, broken is 0 0 1, so span 0–1 is kept and span 0–2 is skipped.
            if (broken[last] != broken[first]) continue;
        }
        matches.push_back({first, last});
    }
    return matches;
}

}  // namespace moxtel::engine
