// Cauchy bounds of phase components. A component c·C_1(t)···C_m(t)·
// exp(i·ω·(A(t) - A(0))), ω = 2πN for the harmonic N, A the phase polynomial
// in turns and C_i amplitude factors, is expanded as a Taylor series of B terms
// in t; everything the series leaves out on the disc |t| <= x is bounded by
// Cauchy's estimate on a circle of power-of-two radius ρ:
//   M_C(ρ)·c·exp(ω·M_A(ρ))·q^B/(1 - q),  q = x/ρ,
// M_A and M_C the majorants (the polynomials with their coefficients'
// magnitudes; M_A without a_0, which only rotates the phase). The radius comes
// from a slope search in plain binary64 shared with the cell Taylor remainder,
// and the smallest bound over at most five candidates is kept. Magnitudes,
// slope sums, majorants and exponential bounds that depend only on the phase
// polynomial live in a PhasePlanCache, the powers q^24 in a PowerCache.
#pragma once

#include <dsp_core/cauchy/phase_plan_cache.hpp>
#include <dsp_core/cell_taylor/power_cache.hpp>
#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dsp_core {

struct CauchyPlan {
    // The cache of the phase polynomial passed (null for none).
    PhasePlanCache* cache = nullptr;
    // The harmonic number again: the key of the cached exponential bounds.
    std::uint64_t frequency_key = 0;
    // B, the number of Taylor terms, 1 to 64.
    std::uint64_t terms = 24;
    // The powers (x/ρ)^24 (null for none).
    PowerCache* powers = nullptr;
};

struct CauchyBound {
    bool found = false;
    // Finite and not negative when found; 0 for the trivial cases.
    double bound = 0.0;

    friend bool operator==(const CauchyBound&, const CauchyBound&) = default;
};

} // namespace dsp_core

namespace dsp_core::cauchy {

inline constexpr std::size_t most_coefficients = 20;
inline constexpr std::size_t most_factors = 3;
inline constexpr std::uint64_t most_terms = 64;
inline constexpr std::uint64_t largest_harmonic = std::uint64_t{1} << 53;

using Row = std::array<double, most_coefficients>;
using FactorRows = std::array<Row, most_factors>;

// Magnitudes of up to 20 enclosures, the rest of the 20 zero.
[[nodiscard]] Row row_magnitudes(std::span<const Enclosure> coefficients) noexcept;
[[nodiscard]] Row magnitudes(std::span<const Enclosure> phase) noexcept;
// Rows 0, 1, 2 for the factors, a row beyond the factor count all zeros.
[[nodiscard]] FactorRows
factor_magnitudes(std::span<const std::span<const Enclosure>> factors) noexcept;

// An upper bound of e^y in upward scalar arithmetic (every result one step
// up): y halved h times to at most 1/16, twelve terms of the series and a
// geometric tail, then squared h times. Fails (absent) unless y is finite and
// 0 <= y <= 1024, and when the squares overflow; e^0 is exactly 1.
[[nodiscard]] std::optional<double> exp_upper(double y) noexcept;

// One estimate at radius ρ: fails when ρ <= x, when 1 - x/ρ is not above 0,
// when the exponential bound fails, or when the bound is not finite and
// non-negative. With a plan cache, a power-of-two ρ's majorant and
// exponential bound go through its slots; with B = 24 and a power cache, q^24
// through it.
[[nodiscard]] std::optional<double> bound_at_radius(const Row& phase_magnitudes,
                                                    const FactorRows& factor_rows,
                                                    std::size_t factor_count, Enclosure omega,
                                                    double c, double x, double rho,
                                                    const CauchyPlan& plan) noexcept;

// Refused (not found), in this order: a phase length not 1..20 or a factor
// count not 1..3; a non-finite phase bound; a factor length not 1..20 or a
// non-finite factor bound; c NaN, infinite or below 0; N > 2^53; x NaN,
// infinite or below 0; `terms` not 1..64. Found with 0, in this order: c = 0;
// x = 0; a factor all exact zeros; N = 0 or a_1.. all exact zero while the
// factors' degrees add up to less than B. Otherwise ω = 2πN from the shared π
// enclosure (not found when π is unavailable or ω not finite), ρ0 from x (not
// found for x >= 2^30), the slope search, and the smallest successful estimate
// over the candidate radii. The plan's cache, when given, must belong to this
// phase polynomial.
[[nodiscard]] CauchyBound bounds(std::span<const Enclosure> phase,
                                 std::span<const std::span<const Enclosure>> factors,
                                 std::uint64_t harmonic, const CauchyPlan& plan, double c,
                                 double x) noexcept;

} // namespace dsp_core::cauchy
