// The dense-interval phase and the table walk of a phase segment.
#include <synth_core/synth/phase_reconstruction/segments.hpp>

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

constexpr double dense_share = 0.03125; // 1/32
constexpr std::uint64_t smallest_table = 8;
constexpr std::uint64_t largest_table = 65536;
constexpr double longest_step = 128.0;   // cells
// One cell more than the longest step, which leaves room for the outward rounding of the end
// point.
constexpr double walk_margin = 129.0;    // cells beyond either end of the table
constexpr std::int64_t most_cells = 128; // crossed, exclusive

// floor(x) as a signed 64-bit integer, saturating; NaN gives 0.
std::int64_t saturating_floor(double x) noexcept {
    if (std::isnan(x)) {
        return 0;
    }
    const double f = std::floor(x);
    constexpr double top = 9223372036854775808.0; // 2^63
    // The comparison includes 2^63 itself, which is one past the largest signed value. The lower
    // test is strict because -2^63 does fit.
    if (f >= top) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (f < -top) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(f);
}

} // namespace

// Describes interval j of 32 by a start fraction, a step and a radius that covers what rounding
// them left out. With start 2.25, v = 0.5 and j = 8, s is about 2.375, giving fraction 0.375 and
// step 0.015625.
std::optional<DenseInterval> DensePhase::interval(Enclosure start, double v,
                                                  std::uint32_t j) noexcept {
    const Enclosure velocity = interval::point(v);
    const Enclosure s = interval::add_exact_zero(
        start, interval::scale_exact_zero(velocity, static_cast<double>(j) / 32.0));
    const Enclosure q = interval::is_exact_zero(velocity)
                            ? Enclosure{0.0, 0.0}
                            : interval::div(velocity, interval::point(32.0));
    if (!interval::has_finite_bounds(s) || !interval::has_finite_bounds(q)) {
        return std::nullopt;
    }
    // Halving each end before adding keeps the midpoint of two large finite bounds from
    // overflowing.
    const double m = 0.5 * s.upper + 0.5 * s.lower;
    const double whole = std::floor(m);
    const double f = m - whole;
    // Exactly 1 is accepted: a midpoint just below zero has floor -1, and the difference can round
    // up to 1.
    if (!std::isfinite(f) || f < 0.0 || f > 1.0) {
        return std::nullopt;
    }
    const double w = v * dense_share;
    if (!std::isfinite(w)) {
        return std::nullopt;
    }
    // What remains after taking off the whole part and the fraction is the distance of the true
    // start from f. Zero terms are skipped, so they cannot widen the interval.
    Enclosure deviation = s;
    if (whole != 0.0) {
        deviation = interval::sub(deviation, interval::point(whole));
    }
    if (f != 0.0) {
        deviation = interval::sub(deviation, interval::point(f));
    }
    const Enclosure rounding = w != 0.0 ? interval::sub(q, interval::point(w)) : q;
    // Adds the largest start error to the largest step error, so the radius holds anywhere from
    // the start to the end of the interval.
    const Enclosure r =
        interval::add_exact_zero(magnitude_enclosure(deviation), magnitude_enclosure(rounding));
    if (!std::isfinite(r.upper) || !(r.upper >= 0.0)) {
        return std::nullopt;
    }
    return DenseInterval{f, w, r.upper};
}

// Converts a start and a step to cells and finds the first cell, the direction and the number of
// cells met. For 8 cells, p0 = 0.25 and dp = 0.25, the walk goes from 2 to 4 and counts cells 2, 3
// and 4. Cell numbers are not wrapped, so they can lie outside the table.
std::optional<CellWalk> TableWalk::cells(double p0, double dp, std::uint64_t n) noexcept {
    if (n < smallest_table || n > largest_table || !std::has_single_bit(n)) {
        return std::nullopt;
    }
    const auto size = static_cast<double>(n);
    const double x0 = p0 * size;
    const double x1 = dp * size;
    if (!std::isfinite(x0) || !std::isfinite(x1) || x0 < 0.0 || x0 > size ||
        std::abs(x1) > longest_step) {
        return std::nullopt;
    }
    // No movement has no direction, so one cell and direction 1 are returned.
    if (x1 == 0.0) {
        return CellWalk{x0, 0.0, saturating_floor(x0), 1, 1};
    }
    const Enclosure end = interval::add_exact_zero(interval::point(x0), interval::point(x1));
    if (!interval::has_finite_bounds(end) || end.lower < -walk_margin ||
        end.upper > size + walk_margin) {
        return std::nullopt;
    }
    const bool upward = x1 > 0.0;
    std::int64_t first = saturating_floor(x0);
    // Going down from a cell boundary, the walk enters the cell below it. From 2 with a step of
    // -1.5, first is 1, last is 0 and the count is 2; from 0, first is -1.
    if (!upward && x0 == std::floor(x0)) {
        first -= 1;
    }
    const std::int32_t direction = upward ? 1 : -1;
    // Takes the end bound that lies farther along the walk, so a cell reached only through
    // rounding is still counted.
    const std::int64_t last = upward ? saturating_floor(end.upper) : saturating_floor(end.lower);
    std::int64_t count = 0;
    // Multiplying by the direction makes the distance positive for a walk either way; a negative
    // result means the end lies behind the first cell.
    if (__builtin_sub_overflow(last, first, &count) ||
        __builtin_mul_overflow(count, static_cast<std::int64_t>(direction), &count) || count < 0 ||
        count >= most_cells) {
        return std::nullopt;
    }
    return CellWalk{x0, x1, first, direction, static_cast<std::uint32_t>(count + 1)};
}

} // namespace synth_core::phase_reconstruction
