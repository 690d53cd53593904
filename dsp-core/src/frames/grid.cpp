// Frame enclosures over phase intervals: cell hulls within one period, split
// at a single period boundary.
#include <dsp_core/frames/grid.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace dsp_core::frames {

namespace {

using interval::add;
using interval::mul;
using interval::point;

// The smallest enclosure holding both.
Enclosure hull(Enclosure x, Enclosure y) noexcept {
    // A gap between the two is filled: [0, 1] and [3, 4] give [0, 4].
    return {std::min(x.lower, y.lower), std::max(x.upper, y.upper)};
}

// An empty optional stands for nothing joined yet. Starting from [0, 0] instead would pull zero
// into each hull.
void join(std::optional<Enclosure>& into, Enclosure e) noexcept {
    into = into ? hull(*into, e) : e;
}

} // namespace

// Degree-7 Horner evaluation from c[7] down to c[0] in interval arithmetic, so the result bounds
// the polynomial for all t in the given interval, rounding included.
Enclosure cell_polynomial(const FrameCell& cell, Enclosure t) noexcept {
    const auto& c = cell.coefficients;
    Enclosure acc = point(c[7]);
    // k is signed so that the loop can end after index 0; an unsigned counter would wrap.
    for (int k = 6; k >= 0; --k) {
        acc = add(mul(acc, t), point(c[static_cast<std::size_t>(k)]));
    }
    return acc;
}

// Maps the phases to cell units and joins the bounds of the cells touched. With 8 cells, p = 2, a
// = 2.3 and b = 2.45, the scaled range is about [2.4, 3.6]: cell 2 is evaluated over t in [0.4, 1]
// and cell 3 over [0, 0.6].
std::optional<Enclosure> cell_hull(const Frame& frame, double a, double b, double p) noexcept {
    const std::size_t len = frame.cells.size();
    if (len == 0) {
        return std::nullopt;
    }
    const auto cells = static_cast<double>(len);
    const Enclosure local = interval::sub({a, b}, point(p));
    const Enclosure scaled = interval::outward(local.lower * cells, local.upper * cells);
    // The outward step can pass either end of the period; clamping keeps a slightly negative bound
    // from being cast to an unsigned index.
    const double lo = std::clamp(scaled.lower, 0.0, cells);
    const double hi = std::clamp(scaled.upper, 0.0, cells);
    // hi may equal the cell count, which is one past the last index: with 8 cells, 8.0 must select
    // cell 7.
    const std::size_t last = std::min(len - 1, static_cast<std::size_t>(std::floor(hi)));
    const std::size_t first = std::min(len - 1, static_cast<std::size_t>(std::floor(lo)));
    if (last >= first + cell_limit) {
        return std::nullopt;
    }
    std::optional<Enclosure> result;
    for (std::size_t k = first; k <= last; ++k) {
        const auto start = static_cast<double>(k);
        const Enclosure part{std::max(lo, start), std::min(hi, start + 1.0)};
        if (!interval::is_finite(part)) {
            return std::nullopt;
        }
        const Enclosure t = interval::clamp(interval::sub(part, point(start)), 0.0, 1.0);
        join(result, cell_polynomial(frame.cells[k], t));
    }
    // The end of the period is also the start of the next one, so the value of cell 0 at t = 0
    // joins the hull.
    if (hi >= cells) {
        join(result, cell_polynomial(frame.cells[0], {0.0, 0.0}));
    }
    return result;
}

// Splits at the integer between a and b: 0.9 to 1.2 becomes [0.9, 1] in period 0 and [1, 1.2] in
// period 1.
std::optional<Enclosure> frame_enclosure(const Frame& frame, double a, double b) noexcept {
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return std::nullopt;
    }
    const double p = std::floor(a);
    const double q = std::floor(b);
    if (p == q) {
        return cell_hull(frame, a, b, p);
    }
    // Rejects intervals that cross more than one boundary, such as 0.5 to 2.1, and those whose end
    // lies in an earlier period.
    if (q != p + 1.0) {
        return std::nullopt;
    }
    const std::optional<Enclosure> before = cell_hull(frame, a, q, p);
    const std::optional<Enclosure> after = cell_hull(frame, q, b, q);
    // Both halves are required, as the hull of one would not cover the whole interval.
    if (!before || !after) {
        return std::nullopt;
    }
    return hull(*before, *after);
}

Enclosure grid_enclosure(const FrameGrid& grid, std::size_t frame, double a, double b,
                         Enclosure fallback) noexcept {
    LUTMORA_INVARIANT(frame < grid.frames.size(), "a frame index lies within the grid");
    return frame_enclosure(grid.frames[frame], a, b).value_or(fallback);
}

} // namespace dsp_core::frames
