// Taylor batch evaluation of periodic lanes: enclosures of the Taylor
// coefficients of orders 0 to 24 of up to four real trigonometric polynomials
// (lanes) sharing one phase interval, valid for every expansion point in it.
//
// A lane's signal is s(θ) = Σ_j 2·Re(c_j·e^(i·2π·(j+1)·θ)), θ in turns. The
// phasor of the interval's centre is enclosed once (rigorous sine and cosine)
// and carried from harmonic to harmonic as a disc; each harmonic's boxes over
// the whole interval rotate every lane's coefficient, and a row of ratios
// spreads it over the orders: T_k = 2·Re((iw)^k·c·e^(iφ))/k!, even orders from
// the real part and odd orders from the imaginary part, the sign changing
// every second order.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/taylor/series.hpp>

#include <array>
#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>

namespace dsp_core {

// For a harmonic whose angle advances at rate w per unit of the Taylor
// variable: ratios[0] holds w and ratios[m] holds w²/(m(m+1)), m = 1..23 (the
// factor from order m - 1 to order m + 1).
struct HarmonicRow {
    std::array<Enclosure, 24> ratios{};
};

struct TaylorLane {
    // Coefficient j belongs to harmonic j + 1 (no constant term).
    std::span<const std::complex<double>> coefficients;
    // Row j serves harmonic j + 1; shared and read-only.
    std::span<const HarmonicRow> harmonics;
    // The angle in radians one turn covers for the first harmonic (2π): only
    // bounds how far the phasor moves within the interval.
    Enclosure angle_scale;
    // The lane is identically zero.
    bool zero = false;
};

using TaylorTerms = std::array<Enclosure, 25>;

} // namespace dsp_core

namespace dsp_core::taylor {

inline constexpr std::size_t orders = 25;

template <std::size_t N>
using LaneRefs = std::array<std::reference_wrapper<const TaylorLane>, N>;
template <std::size_t N>
using BatchResult = std::array<std::optional<TaylorTerms>, N>;

// The results of N = 1..4 lanes over the phase interval [lo, hi], in lane
// order: every lane absent for a non-finite bound; every lane zeros when all
// are flagged zero (nothing else is looked at); otherwise one disc for the
// centre from the first lane not flagged zero (absent: each lane batch_init),
// and one pass over the harmonics up to the largest count of a lane not
// flagged zero, every row read from the table of the last such lane with that
// count. A harmonic no lane has a coefficient for skips its row but still
// advances the disc; a table without a row that is needed is a program fault.
// A lane whose sums overflow is absent, the others unaffected.
template <std::size_t N>
[[nodiscard]] BatchResult<N> batch_evaluate(const LaneRefs<N>& lanes, double lo,
                                            double hi) noexcept;

extern template BatchResult<1> batch_evaluate<1>(const LaneRefs<1>&, double, double) noexcept;
extern template BatchResult<2> batch_evaluate<2>(const LaneRefs<2>&, double, double) noexcept;
extern template BatchResult<3> batch_evaluate<3>(const LaneRefs<3>&, double, double) noexcept;
extern template BatchResult<4> batch_evaluate<4>(const LaneRefs<4>&, double, double) noexcept;

// A lane's finished result: zeros when flagged zero, else the accumulator when
// all 50 bounds are finite, else absent.
[[nodiscard]] std::optional<TaylorTerms> batch_terms(const TaylorLane& lane,
                                                     const TaylorTerms& accumulator) noexcept;

// 25 × [0, 0] for a lane flagged zero, else absent.
[[nodiscard]] std::optional<TaylorTerms> batch_init(const TaylorLane& lane) noexcept;

// The disc of the phasors over [lo, hi]: the rigorous sine and cosine at the
// centre f = 0.5 hi + 0.5 lo as a box's centre and radius, widened by
// β = min(4, the angle scale times the phase radius about f, rounded up), the
// radius at most 4. Absent when f is not finite or the sine and cosine are.
[[nodiscard]] std::optional<PhasorDisc> trig_center(Enclosure angle_scale, double lo,
                                                    double hi) noexcept;

} // namespace dsp_core::taylor
