// The moment prefilter: its B-spline kernel, the point filter and the bound
// filter.
#include <synth_core/synth/phase_reconstruction/prefilter.hpp>

#include <base_core/invariant.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

constexpr std::int64_t spline_scale = 5040; // 7!

// Dividing inside the loop is exact, since after step i the value is itself a binomial
// coefficient. For n = 8 and k = 2 it goes 1, 7, 28.
std::int64_t binomial(std::int64_t n, std::int64_t k) noexcept {
    std::int64_t value = 1;
    for (std::int64_t i = 1; i <= k; ++i) {
        value = value * (n - k + i) / i;
    }
    return value;
}

// An exponent of 0 gives 1, which the numerators need when l reaches 7.
std::int64_t power(std::int64_t base, std::int64_t exponent) noexcept {
    std::int64_t value = 1;
    for (std::int64_t i = 0; i < exponent; ++i) {
        value *= base;
    }
    return value;
}

std::int64_t alternating(std::int64_t i) noexcept {
    return i % 2 == 0 ? 1 : -1;
}

// The numerators after their checks, once per coefficient table.
PrefilterTable<std::int64_t> checked_numerators() noexcept {
    const PrefilterTable<std::int64_t> numerators = prefilter::bspline_numerators();
    prefilter::check_numerators(numerators);
    return numerators;
}

} // namespace

namespace prefilter {

// Works in integers so that the checks can be exact. Summing over l turns the powers of x = t + 1
// - m into x^(7-k) * (x-1)^k, and summing over m adds these with the signed binomials of 8. For
// lane 0 the taps come out as 1, 120, 1191, 2416, 1191, 120, 1, 0, which add up to 5040.
PrefilterTable<std::int64_t> bspline_numerators() noexcept {
    PrefilterTable<std::int64_t> numerators{};
    for (std::int64_t t = 0; t < static_cast<std::int64_t>(prefilter_taps); ++t) {
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(lane_count); ++k) {
            std::int64_t sum = 0;
            for (std::int64_t l = 0; l <= k; ++l) {
                std::int64_t inner = 0;
                // Stopping m at t keeps the base t + 1 - m at 1 or more, so no negative base
                // enters the sum.
                for (std::int64_t m = 0; m <= t; ++m) {
                    inner += alternating(m) * binomial(8, m) * power(t + 1 - m, 7 - l);
                }
                sum += alternating(l) * binomial(k, l) * inner;
            }
            numerators[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = sum;
        }
    }
    return numerators;
}

// Stops on a table that breaks one of three rules: no negative entry, symmetry under reversing
// taps and lanes together, and a fixed column sum. checked_numerators runs this before a kernel is
// filled.
void check_numerators(const PrefilterTable<std::int64_t>& numerators) noexcept {
    for (const auto& row : numerators) {
        for (const std::int64_t& entry : row) {
            const std::int64_t* numerator = &entry;
            LUTMORA_INVARIANT(*numerator >= 0, "assertion failed: *numerator >= 0");
        }
    }
    for (std::size_t t = 0; t < prefilter_taps; ++t) {
        for (std::size_t k = 0; k < lane_count; ++k) {
            // The literal 7s tie this test to eight taps and eight lanes. For example, entry
            // [0][0] and entry [7][7] are both 1.
            LUTMORA_INVARIANT(numerators[t][k] == numerators[7 - t][7 - k],
                              "assertion failed: numerators[t][k] == numerators[7 - t][7 - k]");
        }
    }
    for (std::size_t k = 0; k < lane_count; ++k) {
        std::int64_t column = 0;
        for (std::size_t t = 0; t < prefilter_taps; ++t) {
            column += numerators[t][k];
        }
        // With this sum, the weights of one lane add up to 1 over the taps once divided by 5040,
        // so a constant lane keeps its level.
        LUTMORA_INVARIANT(column == spline_scale, "assertion failed: column_sum == 5040");
    }
}

MomentPrefilterKernel build_kernel_tables() {
    return build_kernel_tables(dsp_core::cpu::features());
}

// Builds two forms of the same fractions: a rounded double for point_block and an interval around
// the quotient for bound_block. The limit influences the choice of variant and not the
// coefficients.
MomentPrefilterKernel build_kernel_tables(const dsp_core::cpu::Features& limit) {
    MomentPrefilterKernel kernel;
    const auto point_numerators = checked_numerators();
    const auto enclosure_numerators = checked_numerators();
    const auto scale = static_cast<double>(spline_scale);
    for (std::size_t t = 0; t < prefilter_taps; ++t) {
        for (std::size_t k = 0; k < lane_count; ++k) {
            kernel.point[t][k] = static_cast<double>(point_numerators[t][k]) / scale;
            const std::int64_t numerator = enclosure_numerators[t][k];
            // A zero numerator is stored as exact zero, without a division, because bound_block
            // recognizes such coefficients and skips them.
            kernel.enclosure[t][k] =
                numerator == 0 ? Enclosure{0.0, 0.0}
                               : interval::div(interval::point(static_cast<double>(numerator)),
                                               interval::point(scale));
        }
    }
    kernel.variant =
        allowed_features(limit).avx2 ? KernelVariant::Vector256 : KernelVariant::Portable;
    return kernel;
}

// Each output n sums eight taps of eight lanes, with tap t reading the interval t places earlier.
// Reads go to the caller's history and writes go to the copy in block, so the caller's state is
// unchanged on failure. The error is the first n whose sum is not finite.
std::expected<PrefilterPointBlock, std::uint64_t>
point_block(const MomentPrefilterKernel& kernel, const PrefilterPointHistory& history,
            std::span<const IntervalMoments, dense_points> moments) noexcept {
    PrefilterPointBlock block{{}, history};
    // This slot holds the oldest interval and the one before it the newest. With position 0,
    // interval 0 at tap 1 reads (0 + 8 + 0 - 1) % 8 = 7, where the last interval of the previous
    // block was put.
    const std::size_t start = history.position % prefilter_taps;
    for (std::size_t n = 0; n < dense_points; ++n) {
        double y = 0.0;
        for (std::size_t t = 0; t < prefilter_taps; ++t) {
            // Before interval 0 the history: entries ahead of the position
            // were not yet overwritten by this block.
            const LaneValues& midpoints =
                n >= t ? moments[n - t].midpoints
                       : history.entries[(start + prefilter_taps + n - t) % prefilter_taps];
            for (std::size_t k = 0; k < lane_count; ++k) {
                y = y + kernel.point[t][k] * midpoints[k];
            }
        }
        if (!std::isfinite(y)) {
            return std::unexpected(n);
        }
        block.values[n] = y;
    }
    // Written one interval at a time, the position has gone round four times
    // and the buffer holds intervals 24 to 31.
    for (std::size_t i = 0; i < prefilter_taps; ++i) {
        block.history.entries[(start + i) % prefilter_taps] =
            moments[dense_points - prefilter_taps + i].midpoints;
    }
    return block;
}

// Gives the bound lane k of the interval t places before n, from this block when n >= t and from
// the history otherwise. It follows the same ring layout as point_block.
Enclosure frame_bound(std::span<const IntervalMoments, dense_points> moments,
                      const PrefilterBoundHistory& history, std::size_t n, std::size_t t,
                      std::size_t k) noexcept {
    LUTMORA_INVARIANT(n < dense_points && t < prefilter_taps && k < lane_count,
                      "a prefilter read names an interval, tap and lane of the block");
    if (n >= t) {
        return moments[n - t].lanes.lanes[k];
    }
    // Adding the tap count before subtracting t keeps the unsigned sum from going below zero.
    const std::size_t entry = (history.position + prefilter_taps + n - t) % prefilter_taps;
    return history.entries[entry].lanes[k];
}

// The interval counterpart of point_block with the loops turned around: tap and lane are outside,
// so one coefficient is applied to a whole column of intervals per call. For a given interval the
// terms still arrive in the same tap and lane order.
std::expected<PrefilterBoundBlock, std::uint64_t>
bound_block(const PrefilterBoundHistory& history, const MomentPrefilterKernel& kernel,
            std::span<const IntervalMoments, dense_points> moments) noexcept {
    PrefilterBoundBlock block{{}, history};
    const bool vector = kernel.variant != KernelVariant::Portable;
    std::array<Enclosure, dense_points> column{};
    for (std::size_t t = 0; t < prefilter_taps; ++t) {
        for (std::size_t k = 0; k < lane_count; ++k) {
            const Enclosure coefficient = kernel.enclosure[t][k];
            // A skipped lane never reaches the sums, so a nonfinite bound there would not show in
            // the values; the lane check below catches it.
            if (interval::is_exact_zero(coefficient)) {
                continue;
            }
            for (std::size_t n = 0; n < dense_points; ++n) {
                column[n] = frame_bound(moments, history, n, t, k);
            }
            dsp_core::packed::accumulate_scaled(vector, column, block.values, coefficient);
        }
    }
    // Checked after all the sums, in rising n, so the lowest failing interval is reported
    // whichever tap or lane caused it.
    for (std::size_t n = 0; n < dense_points; ++n) {
        bool finite = interval::has_finite_bounds(block.values[n]);
        for (const Enclosure& lane : moments[n].lanes.lanes) {
            // Covers the lanes of this block, including those that enter the sums only in a later
            // block through the history.
            finite = finite && interval::has_finite_bounds(lane);
        }
        if (!finite) {
            return std::unexpected(n);
        }
    }
    const std::size_t start = history.position % prefilter_taps;
    for (std::size_t i = 0; i < prefilter_taps; ++i) {
        // The last eight intervals go in oldest first from the start slot. The position stays as
        // it was, because a block of 32 is a whole number of turns of the ring.
        block.history.entries[(start + i) % prefilter_taps] =
            moments[dense_points - prefilter_taps + i].lanes;
    }
    return block;
}

} // namespace prefilter

} // namespace synth_core::phase_reconstruction
