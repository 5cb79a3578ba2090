// Search words of transcript text and phrase matches across transcript units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/records/records.hpp"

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

// The next search word of the cursor's text (the normalised form of the next White_Space-
// separated piece that keeps any character), or nothing after the last one. The view points
// into the text itself when the piece is already in normal form, as most words are, else into
// the cursor's scratch buffer; it holds until the next call. Always inline, so that the common
// case runs in the caller's loop without a call and without copying a byte (its body is in
// detail/words_inline.hpp, included at the end of this header).
[[gnu::always_inline]] inline std::optional<std::string_view> next_search_word(
    SearchWordCursor& cursor);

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

#include "engine/search/detail/words_inline.hpp"
