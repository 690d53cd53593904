// Bitwise comparison of parameter values with the ones a node handed on
// last: a settled parameter costs a comparison, never a recalculation, and
// 0.0 and -0.0 count as different values.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <span>

namespace fx_core {

[[nodiscard]] inline bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

[[nodiscard]] inline bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

template <std::floating_point T>
[[nodiscard]] bool same_bits(std::span<const T> a, std::span<const T> b) noexcept {
    return std::ranges::equal(a, b, [](T x, T y) { return same_bits(x, y); });
}

} // namespace fx_core
