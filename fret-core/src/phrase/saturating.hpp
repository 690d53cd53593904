// Unsigned 64-bit arithmetic that stops at the largest value instead of
// wrapping, for work counts and path costs.
#pragma once

#include <cstdint>
#include <limits>

namespace fret_core::phrase::saturating {

inline constexpr std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max();

[[nodiscard]] constexpr std::uint64_t add(std::uint64_t a, std::uint64_t b) noexcept {
    return b > ceiling - a ? ceiling : a + b;
}

[[nodiscard]] constexpr std::uint64_t multiply(std::uint64_t a, std::uint64_t b) noexcept {
    return a != 0 && b > ceiling / a ? ceiling : a * b;
}

} // namespace fret_core::phrase::saturating
