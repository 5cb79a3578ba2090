// Search words of transcript text and phrase matches across transcript units.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.hpp"

namespace moxtel::engine {

// One occurrence of a phrase: the first and last transcript unit holding its words.
struct PhraseMatch {
    std::size_t first_segment = 0;
    std::size_t last_segment = 0;

    bool operator==(const PhraseMatch&) const = default;
};

[[nodiscard]] std::vector<PhraseMatch> find_phrase_matches(const std::vector<Segment>& segments,
                                                           std::string_view phrase);

}  // namespace moxtel::engine
