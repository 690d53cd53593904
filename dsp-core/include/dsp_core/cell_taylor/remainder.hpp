// The remainder of the 24-term Taylor series (orders 0 to 23) of a composite
// F(t) = A(B(t))·C_1(t)···C_n(t) on the disc |t| <= x, by Cauchy's estimate
//   |remainder| <= F_max(ρ)·q^24/(1 - q),  q = x/ρ,
// on circles of power-of-two radius ρ, F_max the majorant series at ρ (the
// polynomials with their coefficients' magnitudes). The radius comes from a
// slope search in plain binary64 (it only chooses where to evaluate); the
// estimates themselves are enclosure arithmetic, and the smallest of at most
// five is kept.
#pragma once

#include <dsp_core/cell_taylor/power_cache.hpp>
#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace dsp_core {

struct RemainderBound {
    bool found = false;
    // >= 0 and finite when found; meaningless otherwise.
    double bound = 0.0;
    // Radii at which the estimate was evaluated, successful or not (0 to 5).
    std::uint32_t evaluations = 0;

    friend bool operator==(const RemainderBound&, const RemainderBound&) = default;
};

} // namespace dsp_core

namespace dsp_core::cell_taylor {

using Outer = std::array<Enclosure, 8>;   // A_0..A_7
using Series = std::array<Enclosure, 20>; // B_0..B_19, and each factor C_i

inline constexpr unsigned remainder_order = 24;
inline constexpr std::size_t most_factors = 3;

// The degree of a coefficient list: the largest index j >= 1 whose enclosure
// is not exact zero, 0 when there is none (index 0 is never looked at).
[[nodiscard]] std::size_t degree(std::span<const Enclosure> coefficients) noexcept;

// Refused (found false, no evaluation), in this order: a non-finite bound of A
// or of B; a factor count other than 1, 2 or 3; B_0 not exact zero; a
// non-finite factor bound; x not finite or not above 0; x >= 2^30.
// Found with bound 0 and no evaluation when A is all exact zeros, a factor is
// all exact zeros, or deg C_1 + ... + deg C_n + deg A · deg B <= 23 (the
// series is then exact). Otherwise found when one of the candidate radii gave
// an estimate, with the smallest; `cache` (null for none) holds the powers for
// this x.
[[nodiscard]] RemainderBound remainder_bound(const Outer& a, const Series& b,
                                             std::span<const Series> factors, PowerCache* cache,
                                             double x) noexcept;

// One estimate at radius ρ from the magnitudes of A (8), B (20) and the first
// `factor_count` rows of `factors`: fails when q = x/ρ is not below 1 or
// 1 - q not above 0, when a majorant is not finite, or when the bound is not
// finite and non-negative. q^24 through `cache` when it is usable.
[[nodiscard]] std::optional<double>
remainder_at_radius(const std::array<double, 8>& a, const std::array<double, 20>& b,
                    const std::array<std::array<double, 20>, most_factors>& factors,
                    std::size_t factor_count, PowerCache* cache, double x, double rho) noexcept;

} // namespace dsp_core::cell_taylor
