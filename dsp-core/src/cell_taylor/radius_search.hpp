// The radius search the Cauchy estimates share: a starting power-of-two radius
// from the disc radius x, a doubling search in plain binary64 for the largest
// radius before the majorant's log-log slope passes the order of the first
// omitted term, and up to five candidate radii around it, of which the
// smallest successful bound is kept.
#pragma once

#include <dsp_core/cell_taylor/remainder.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace dsp_core::cell_taylor::detail {

inline constexpr double largest_radius = 0x1p30;

// 1 for x < 1; otherwise the smallest power of two above x; absent for
// x >= 2^30 (and for a NaN x).
[[nodiscard]] std::optional<double> starting_radius(double x) noexcept;

// ρ* from ρ0: ρ* := ρ; stop when ρ* >= 2^30 or `admits(2ρ*)` is false; else
// ρ := 2ρ* and again. So ρ* is the last radius whose double was examined.
template <class Admits>
[[nodiscard]] double search_radius(double rho0, Admits&& admits) {
    double rho = rho0;
    for (;;) {
        const double rho_star = rho;
        if (rho_star >= largest_radius || !admits(2.0 * rho_star)) {
            return rho_star;
        }
        rho = 2.0 * rho_star;
    }
}

struct Candidates {
    std::array<double, 5> radii{};
    std::size_t count = 0;
};

// ρ0; max(ρ0, ρ*/2); ρ*; min(2ρ*, 2^30); min(4ρ*, 2^30), each skipped when it
// equals an earlier one.
[[nodiscard]] Candidates candidate_radii(double rho0, double rho_star) noexcept;

// Each candidate evaluated in order (`evaluate(ρ)` gives an optional bound),
// every one counted; found when one succeeded, the bound the smallest (a NaN
// never replaces a number).
template <class Evaluate>
[[nodiscard]] RemainderBound smallest_bound(const Candidates& candidates, Evaluate&& evaluate) {
    RemainderBound result;
    for (std::size_t i = 0; i < candidates.count; ++i) {
        const std::optional<double> bound = evaluate(candidates.radii[i]);
        ++result.evaluations;
        if (!bound) {
            continue;
        }
        if (!result.found || std::isnan(result.bound) || *bound < result.bound) {
            result.bound = *bound;
        }
        result.found = true;
    }
    return result;
}

} // namespace dsp_core::cell_taylor::detail
