// Equality of floating-point values bit for bit: tells -0.0 from 0.0 and one
// NaN payload from another, where == would not. Caches that must hand on a
// value exactly as given compare with it.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <span>

namespace base_core {

[[nodiscard]] constexpr bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

[[nodiscard]] constexpr bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Two runs of values equal bit for bit, element by element.
template <std::floating_point T>
[[nodiscard]] bool same_bits(std::span<const T> a, std::span<const T> b) noexcept {
    return std::ranges::equal(a, b, [](T x, T y) { return same_bits(x, y); });
}

} // namespace base_core
