// Small transcript builders shared by the search tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/records/records.hpp"

namespace moxtel::engine::test_support {

inline Segment seg(std::int64_t start, std::int64_t end, std::string text,
                   std::string source = "") {
    Segment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.source = std::move(source);
    return s;
}

}  // namespace moxtel::engine::test_support
