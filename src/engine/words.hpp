// Search words of transcript text and phrase matches across transcript units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/records.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moxtel::engine {

// One occurrence of a phrase: the first and last transcript unit holding its words.
struct PhraseMatch {
    std::size_t first_segment = 0;
    std::size_t last_segment = 0;

    bool operator==(const PhraseMatch&) const = default;
};

// The alphanumeric characters of `piece` (Alphabetic, Nd, Nl, No), each replaced by its full
// lower-case mapping taken alone. May be empty.
[[nodiscard]] std::string normalize_word(std::string_view piece);

[[nodiscard]] inline bool is_not_empty(std::string_view word) {
    return !word.empty();
}

// Where a walk through the search words of a text stands.
struct SearchWordCursor {
    SearchWordCursor() = default;
    explicit SearchWordCursor(std::string_view t) : text(t) {}
    // Walks another text, keeping the scratch buffer.
    void start(std::string_view t) {
        text = t;
        pos = 0;
    }

    std::string_view text;
    std::size_t pos = 0;
    std::string scratch;  // the last word, when it had to be changed to its normal form
};

namespace detail {

// What each byte does in a search word: ASCII letters and digits map to their lower case,
// White_Space to `separator_byte`, other ASCII to `dropped_byte`, and bytes beyond ASCII to 0.
// So a byte maps to itself exactly when it is already in normal form.
inline constexpr unsigned char separator_byte = 0xFF;
inline constexpr unsigned char dropped_byte = 0xFE;

inline constexpr std::array<unsigned char, 256> search_bytes = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 128; ++c) {
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            table[c] = separator_byte;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            table[c] = static_cast<unsigned char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            table[c] = static_cast<unsigned char>(c + 32);
        } else {
            table[c] = dropped_byte;
        }
    }
    return table;
}();

// Length of the run of bytes at p (n bytes available) that are already in normal form: ASCII
// lower-case letters and digits. Sixteen bytes at a time where it can, so that the end of a
// word is found without a branch per byte.
[[gnu::always_inline]] inline std::size_t normal_run_length(const char* p, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    while (n - k >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        const auto normal = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
        if (normal != 0xFFFFu) return k + static_cast<std::size_t>(__builtin_ctz(~normal));
        k += 16;
    }
#endif
    while (k < n && search_bytes[static_cast<unsigned char>(p[k])] == static_cast<unsigned char>(p[k]))
        ++k;
    return k;
}

struct CharsRead {
    std::size_t pos;  // just past the characters read
    bool separator;   // they ended with a White_Space character
};

// The characters from `pos` up to the next ASCII byte, none of them ASCII: appends the lower
// case of the alphanumeric ones to `word`, and stops after a White_Space character.
CharsRead search_word_chars(std::string_view text, std::size_t pos, std::string& word);

// The rest of a word that is not a plain run of lower-case ASCII letters and digits: its
// normal form goes to the scratch buffer. `run_start` to `run_end` is the run read so far and
// `pos` the first byte not yet read.
std::optional<std::string_view> next_changed_search_word(SearchWordCursor& cursor,
                                                         std::size_t run_start, std::size_t run_end,
                                                         std::size_t pos);

}  // namespace detail

// The next search word of the cursor's text (the normalised form of the next White_Space-
// separated piece that keeps any character), or nothing after the last one. The view points
// into the text itself when the piece is already in normal form, as most words are, else into
// the cursor's scratch buffer; it holds until the next call. Always inline, so that the common
// case runs in the caller's loop without a call and without copying a byte.
[[gnu::always_inline]] inline std::optional<std::string_view> next_search_word(
    SearchWordCursor& cursor) {
    const std::string_view text = cursor.text;
    const std::size_t size = text.size();
    std::size_t i = cursor.pos;
    // Blanks and ASCII punctuation before the word contribute nothing.
    while (i < size &&
           detail::search_bytes[static_cast<unsigned char>(text[i])] >= detail::dropped_byte)
        ++i;
    const std::size_t run_start = i;
    i += detail::normal_run_length(text.data() + i, size - i);
    const std::size_t run_end = i;
    // Punctuation that closes the piece ("word," "word.") adds nothing either.
    while (i < size &&
           detail::search_bytes[static_cast<unsigned char>(text[i])] == detail::dropped_byte)
        ++i;
    if (i == size ||
        detail::search_bytes[static_cast<unsigned char>(text[i])] == detail::separator_byte) {
        cursor.pos = i == size ? i : i + 1;
        if (run_end > run_start) return text.substr(run_start, run_end - run_start);
        if (i == size) return std::nullopt;
    }
    return detail::next_changed_search_word(cursor, run_start, run_end, i);
}

// All search words of `text`, in order.
[[nodiscard]] std::vector<std::string> search_words(std::string_view text);

// A phrase's search words, with each distinct word numbered by its first place in the phrase.
// Transcript words are reduced to these numbers: a word the phrase does not hold gets
// `other_word`, which equals no phrase word.
class PhraseWords {
  public:
    static constexpr std::uint32_t other_word = 0xFFFFFFFF;

    explicit PhraseWords(std::string_view phrase);
    // The look-up map holds views of the words: moving keeps them valid, copying would not.
    PhraseWords(const PhraseWords&) = delete;
    PhraseWords& operator=(const PhraseWords&) = delete;
    PhraseWords(PhraseWords&&) = default;
    PhraseWords& operator=(PhraseWords&&) = default;

    [[nodiscard]] bool empty() const { return words_.empty(); }
    [[nodiscard]] std::size_t size() const { return words_.size(); }
    [[nodiscard]] const std::vector<std::string>& words() const { return words_; }
    // Number of the phrase's i-th word; equal words have equal numbers.
    [[nodiscard]] std::uint32_t id_at(std::size_t i) const { return ids_[i]; }
    [[nodiscard]] const std::vector<std::uint32_t>& ids() const { return ids_; }

    // Inline: asked for every word of the transcript, and most are turned away at once by a
    // table keyed on length and end bytes.
    [[nodiscard]] std::uint32_t id_of(std::string_view word) const {
        if (word.empty()) return other_word;
        const std::uint32_t candidate = slots_[slot_of(word)];
        if (candidate == other_word) return other_word;
        if (candidate == shared_slot) return find_id(word);
        const std::string& known = words_[candidate];
        if (known.size() != word.size()) return other_word;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (known[i] != word[i]) return other_word;
        return candidate;
    }

  private:
    static constexpr std::uint32_t shared_slot = 0xFFFFFFFE;
    static constexpr std::size_t slot_count = 1024;

    static std::size_t slot_of(std::string_view word) {
        const auto first = static_cast<unsigned char>(word.front());
        const auto last = static_cast<unsigned char>(word.back());
        return (word.size() * 131 + first * 31 + last) % slot_count;
    }
    [[nodiscard]] std::uint32_t find_id(std::string_view word) const;

    std::vector<std::string> words_;
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint32_t> distinct_;  // indices into words_ of the first of each word
    // Per slot: the one distinct word that falls in it, other_word for none, or shared_slot.
    std::vector<std::uint32_t> slots_;
    std::unordered_map<std::string_view, std::uint32_t> lookup_;  // only for long phrases
};

// One transcript word, as its number among the phrase's words, with the index of its unit.
struct IndexedWord {
    std::uint32_t word = PhraseWords::other_word;
    std::uint32_t segment = 0;

    bool operator==(const IndexedWord&) const = default;
};

// The words of every segment's text, segment after segment; a segment without words adds
// nothing but keeps its index.
[[nodiscard]] std::vector<IndexedWord> flatten_words(const std::vector<Segment>& segments,
                                                     const PhraseWords& phrase);

// Whether a phrase may run on from segment k into segment k + 1: a gap of at most 120 frames,
// no step back in start time, and the same source.
[[nodiscard]] bool segments_join(const Segment& k, const Segment& next);

// The phrase starting at word `position`, or nothing: the words must follow one another and
// every neighbouring pair of the segments they cover must join.
[[nodiscard]] std::optional<PhraseMatch> match_phrase_at(const PhraseWords& phrase,
                                                         const std::vector<IndexedWord>& words,
                                                         const std::vector<Segment>& segments,
                                                         std::size_t position);

// Every occurrence of the phrase, in transcript order; overlapping occurrences each count.
[[nodiscard]] std::vector<PhraseMatch> find_phrase_matches(const std::vector<Segment>& segments,
                                                           std::string_view phrase);

}  // namespace moxtel::engine
