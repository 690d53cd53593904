// Equality of floating-point values bit for bit: tells -0.0 from 0.0 and one
// NaN payload from another, where == would not. Caches that must hand on a
// value exactly as given compare with it.
#pragma once

#include <bit>
#include <cstdint>

namespace base_core {

[[nodiscard]] constexpr bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

[[nodiscard]] constexpr bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace base_core
