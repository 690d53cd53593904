// Saturating integer steps shared by the table and sample readers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace dsp_core::detail {

// floor(x) as a signed 64-bit integer, saturating at both ends; NaN is 0.
[[nodiscard]] inline std::int64_t saturating_floor(double x) noexcept {
    if (std::isnan(x)) {
        return 0;
    }
    const double f = std::floor(x);
    // 2^63 is exact in binary64; every value below it converts without overflow.
    constexpr double two_63 = 9223372036854775808.0;
    if (f >= two_63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (f < -two_63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(f);
}

[[nodiscard]] inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace dsp_core::detail
