// The moment prefilter of the Moment20 source: from the eight Bernstein
// moments of each dense interval to one dense sample, the integral of the
// signal weighted by the degree-7 cardinal B-spline over the last eight
// dense intervals.
//
// On each interval a B-spline piece is a polynomial of degree 7, so its
// integral against the signal is a weighted sum of the interval's moments:
//   y_n = Σ over t = 0..7, k = 0..7 of K[t][k] m(n - t)[k],
// K[t][k] = N[t][k] / 5040 with N the integer Bernstein coefficients of the
// spline's pieces (row 0 its last piece, (1 - u)^7, row 7 its first, u^7),
//   N[t][k] = Σ_l (-1)^l C(k, l) Σ_m (-1)^m C(8, m) (t + 1 - m)^(7 - l),
// each column summing to 5040, so the 64 weights sum to 8 and a constant
// signal (every moment S/8) returns S. The point filter runs on the lane
// midpoints; the bound filter on the lane enclosures with the outward
// coefficient enclosures, so its result holds the exact filtered value.
#pragma once

#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>
#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/cpu/features.hpp>
#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t prefilter_taps = 8;

template <class Value>
using PrefilterTable = std::array<std::array<Value, lane_count>, prefilter_taps>;

// Built once per prepared resource set and shared read-only.
struct MomentPrefilterKernel {
    // N[t][k] / 5040, rounded to nearest.
    PrefilterTable<double> point{};
    // [N, N] / [5040, 5040] outward; exactly [0, 0] where N is 0.
    PrefilterTable<dsp_core::Enclosure> enclosure{};
    // Vector256 when the packed enclosure kernel may run its AVX2 form.
    KernelVariant variant = KernelVariant::Portable;
};

// The last eight dense intervals' lane midpoints; entry (position - j) mod 8
// holds the interval j places before the next one to be written.
struct PrefilterPointHistory {
    std::array<LaneValues, prefilter_taps> entries{};
    std::uint8_t position = 0;

    friend bool operator==(const PrefilterPointHistory&, const PrefilterPointHistory&) = default;
};

// The last eight dense intervals' lane enclosures, kept the same way.
struct PrefilterBoundHistory {
    std::array<LaneEnclosures, prefilter_taps> entries{};
    std::uint8_t position = 0;

    friend bool operator==(const PrefilterBoundHistory&, const PrefilterBoundHistory&) = default;
};

// A sample's 32 point values and the history after it.
struct PrefilterPointBlock {
    DenseRow values{};
    PrefilterPointHistory history;
};

// A sample's 32 enclosures and the history after it.
struct PrefilterBoundBlock {
    std::array<dsp_core::Enclosure, dense_points> values{};
    PrefilterBoundHistory history;
};

namespace prefilter {

// N, computed in signed 64-bit integers.
[[nodiscard]] PrefilterTable<std::int64_t> bspline_numerators() noexcept;

// The table's three laws, each a program fault when broken: every entry
// non-negative ("assertion failed: *numerator >= 0"), central symmetry
// N[t][k] = N[7 - t][7 - k], and every column summing to 5040.
void check_numerators(const PrefilterTable<std::int64_t>& numerators) noexcept;

// The kernel, its variant for the processor (or at most `limit`). Runs the
// integer construction and its checks once for each coefficient table.
[[nodiscard]] MomentPrefilterKernel build_kernel_tables();
[[nodiscard]] MomentPrefilterKernel build_kernel_tables(const dsp_core::cpu::Features& limit);

// The point filter over one sample's 32 intervals, on a copy of `history`:
// for n = 0..31, y = 0.0 + K[t][k] m(n - t)[k] over t, then k, in that order
// (m(j) the midpoints of interval j, and of the history for j < 0), then
// interval n's midpoints written at the position, which moves on. The first
// y that is not finite stops it with its interval. Never allocates.
[[nodiscard]] std::expected<PrefilterPointBlock, std::uint64_t>
point_block(const MomentPrefilterKernel& kernel, const PrefilterPointHistory& history,
            std::span<const IntervalMoments, dense_points> moments) noexcept;

// Lane k's enclosure of interval n - t: from `moments` when n >= t, else the
// history entry (position + n - t) mod 8. Tap and lane below 8 and n below 32
// are the caller's invariants (a program fault otherwise).
[[nodiscard]] dsp_core::Enclosure
frame_bound(std::span<const IntervalMoments, dense_points> moments,
            const PrefilterBoundHistory& history, std::size_t n, std::size_t t,
            std::size_t k) noexcept;

// The bound filter: 32 accumulators from exact zero; for each non-zero
// coefficient enclosure (t outer, k inner) the packed step adds it times
// frame_bound(n, t, k) to all 32 at once. Fails with the first interval
// whose lane enclosures or accumulator have a bound that is not finite; on
// success the history entries (position + i) mod 8 take intervals 24 + i
// (the position stays). Never allocates.
[[nodiscard]] std::expected<PrefilterBoundBlock, std::uint64_t>
bound_block(const PrefilterBoundHistory& history, const MomentPrefilterKernel& kernel,
            std::span<const IntervalMoments, dense_points> moments) noexcept;

} // namespace prefilter

} // namespace synth_core::phase_reconstruction
