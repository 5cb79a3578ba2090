// Stable identities of transcript units and clips: "S_" and the first 16 hex digits of the
// SHA-256 of "scope|start|end|content".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace moxtel::engine {

[[nodiscard]] std::string make_stable_id(std::string_view scope, std::int64_t start,
                                         std::int64_t end, std::string_view content);

// The first `digits` (at most 64) lowercase hex digits of the SHA-256 of `bytes`.
[[nodiscard]] std::string sha256_hex(std::string_view bytes, std::size_t digits);

}  // namespace moxtel::engine
