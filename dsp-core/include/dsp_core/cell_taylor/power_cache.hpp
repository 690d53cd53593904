// The powers (x/ρ)^24 of a Cauchy estimate, and the caller-owned cache of them
// for one x over the power-of-two radii 2^0..2^30.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <optional>

namespace dsp_core {

// Keyed on first use by the x it serves (compared bit for bit; the key never
// changes, a cache keyed to another x is bypassed); entry k holds (x/2^k)^24
// once computed and never changes. Used by one caller at a time.
struct PowerCache {
    static constexpr std::size_t radii = 31;

    bool keyed = false;
    double key = 0.0;
    std::array<std::optional<Enclosure>, radii> entries{};
};

} // namespace dsp_core

namespace dsp_core::cell_taylor {

inline constexpr unsigned cached_order = 24;

// k when rho is exactly 2^k with 0 <= k <= 30, the radii the caches keep.
[[nodiscard]] std::optional<std::size_t> power_of_two_exponent(double rho) noexcept;

// q^n: [1, 1] multiplied n times by q with interval::mul_exact_zero (so [0, 0]
// from the first exact zero on, and [0, 0] for an exact-zero q).
[[nodiscard]] Enclosure power(Enclosure q, unsigned n) noexcept;

// q^24 for q = [x]/[ρ]: from the cache when one is given and usable (x finite
// and above 0, ρ exactly 2^k with 0 <= k <= 30, x < ρ, and the cache unset or
// keyed to this x), filling entry k on first use; else power(q, 24).
[[nodiscard]] Enclosure power_24(PowerCache* cache, double x, double rho, Enclosure q) noexcept;

} // namespace dsp_core::cell_taylor
