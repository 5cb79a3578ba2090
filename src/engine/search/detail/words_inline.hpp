// The inline part of the search words: the byte table and the sixteen-byte run of a word in
// normal form that next_search_word uses in its callers' loops. Included at the end of
// engine/words.hpp; not an interface of its own.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/search/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moxtel::engine {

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
    while (k < n &&
           search_bytes[static_cast<unsigned char>(p[k])] == static_cast<unsigned char>(p[k]))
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

inline std::optional<std::string_view> next_search_word(SearchWordCursor& cursor) {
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

}  // namespace moxtel::engine
