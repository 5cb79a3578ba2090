// Seconds to frames and frame rates to nominal rates: round half away from zero, then a
// saturating conversion (NaN gives 0, beyond the range gives the nearer limit).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace moxtel::engine {

inline std::int64_t round_to_i64(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);  // halves away from zero
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace moxtel::engine
