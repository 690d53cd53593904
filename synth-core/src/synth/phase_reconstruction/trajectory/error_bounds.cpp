// Trajectory checks and the rounding-error bounds of the Lagrange channels.
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"

#include "synth/phase_reconstruction/trajectory/upward.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using upward::eta;
using upward::u;

// Checks a trajectory and bounds how far rounding can move its evaluated channels over one sample.
// Each quantity takes the cheapest form that fits: affine phase, constant, or a Lagrange sum over
// the history points. The ranges of the cardinal polynomials are computed first, as the sums need
// them, and phase and phase modulation are joined last into one total phase bound. A value or
// bound that is not finite ends in no result.
constexpr std::size_t anchor = 9; // the point at the start of the sample

// Per history point j, the range of its cardinal polynomial over the sample and the rounding bound
// of computing that polynomial as a product.
struct LagrangeRanges {
    std::array<Enclosure, history_length> range{};
    std::array<double, history_length> error{};
};

LagrangeRanges lagrange_ranges() noexcept {
    LagrangeRanges out;
    for (std::size_t j = 0; j < history_length; ++j) {
        Enclosure p{1.0, 1.0};
        double e = 0.0;
        for (std::size_t m = 0; m < history_length; ++m) {
            if (m == j) {
                continue;
            }
            // Nodes are counted from the anchor, so the sample lies between node 0 and node 1. For
            // j = 9 and m = 10 the node is 1, the gap -1, f about [-1, 0] and v about [0, 1].
            const double node = static_cast<double>(m) - 9.0;
            const double gap = static_cast<double>(j) - static_cast<double>(m);
            const Enclosure f = interval::sub({0.0, 1.0}, {node, node});
            const Enclosure v = interval::div(f, {gap, gap});
            const double af = interval::magnitude(f);
            const double distance = std::abs(gap);
            // Rounding of the subtraction: relative to the largest |f|, plus eta for results too
            // small for a relative bound.
            const double alpha = upward::add(upward::mul(u, af), eta);
            // Error of the quotient: the subtraction's error divided by the gap, then the
            // division's own rounding on the already disturbed value. The gap is a small integer
            // and exact, and it is not 0 because m = j was skipped.
            const double delta = upward::add(
                upward::add(upward::div(alpha, distance),
                            upward::div(upward::mul(u, upward::add(af, alpha)), distance)),
                eta);
            const double ap = interval::magnitude(p);
            const double av = interval::magnitude(v);
            // Error of (p + e)(v + delta) against p v: the three cross terms, then the rounding of
            // the multiplication taken at the largest disturbed factors.
            double next = upward::mul(ap, delta);
            next = upward::add(next, upward::mul(av, e));
            next = upward::add(next, upward::mul(e, delta));
            next = upward::add(
                next, upward::mul(upward::mul(u, upward::add(ap, e)), upward::add(av, delta)));
            e = upward::add(next, eta);
            p = interval::mul_exact_zero(p, v);
        }
        out.range[j] = p;
        out.error[j] = e;
    }
    return out;
}

struct QuantityBound {
    Enclosure range;
    double error = 0.0;
};

QuantityBound interpolated_bound(const MixtureTrajectory& trajectory, PointQuantity q,
                                 const LagrangeRanges& lagrange) noexcept {
    Enclosure r{0.0, 0.0};
    double e = 0.0;
    for (std::size_t j = 0; j < history_length; ++j) {
        const double w = quantity_value(trajectory.points[j], q);
        const Enclosure p = lagrange.range[j];
        const double lo = w * p.lower;
        const double hi = w * p.upper;
        // A negative w swaps the ends: w = -2 with P = [0, 1] gives 0 and -2, ordered to [-2, 0].
        // Widening outward covers the rounding of the two plain products.
        const Enclosure t = interval::outward(std::min(lo, hi), std::max(lo, hi));
        const double aw = std::abs(w);
        const double scaled = upward::mul(aw, lagrange.error[j]);
        const double tau = upward::add(
            upward::add(scaled, upward::mul(u, upward::add(interval::magnitude(t), scaled))), eta);
        // The range takes in t before its magnitude is used below, because the addition rounds
        // relative to the new partial sum, not the old one.
        r = interval::add(r, t);
        double next = upward::add(e, tau);
        next = upward::add(
            next, upward::mul(u, upward::add(upward::add(interval::magnitude(r), e), tau)));
        e = upward::add(next, eta);
    }
    return {r, e};
}

bool is_bound(double x) noexcept {
    return std::isfinite(x) && x >= 0.0;
}

} // namespace

double quantity_value(const TrajectoryPoint& point, PointQuantity q) noexcept {
    switch (q) {
    case PointQuantity::Phase:
        return point.phase;
    case PointQuantity::PhaseModulation:
        return point.phase_modulation;
    case PointQuantity::Amplitude:
        return point.amplitude;
    case PointQuantity::Position:
        return point.position;
    case PointQuantity::Frequency:
        return point.frequency;
    }
    // Reached only for a value outside the enumerators, which reads as the phase.
    return point.phase;
}

bool TrajectoryBounds::all_special() const noexcept {
    const bool rest = is_constant(PointQuantity::PhaseModulation) &&
                      is_constant(PointQuantity::Amplitude) &&
                      is_constant(PointQuantity::Position) && is_constant(PointQuantity::Frequency);
    return rest && (is_constant(PointQuantity::Phase) ||
                    (trajectory != nullptr && trajectory->constant_increment));
}

std::optional<double> cardinal::constant_value(const MixtureTrajectory& trajectory,
                                               PointQuantity q) noexcept {
    const double first = quantity_value(trajectory.points[0], q);
    if (std::isnan(first)) {
        return std::nullopt;
    }
    for (const TrajectoryPoint& point : trajectory.points) {
        // Positive and negative zero compare equal, so a mix of them counts as constant.
        if (!(quantity_value(point, q) == first)) {
            return std::nullopt;
        }
    }
    return first;
}

std::optional<TrajectoryBounds>
trajectory::error_bounds(const MixtureTrajectory& trajectory) noexcept {
    // Finite inputs are established first; the ranges and errors below would otherwise carry NaN
    // or infinity. The increment is checked only when it is used.
    for (const TrajectoryPoint& point : trajectory.points) {
        for (std::size_t q = 0; q < point_quantities; ++q) {
            if (!std::isfinite(quantity_value(point, static_cast<PointQuantity>(q)))) {
                return std::nullopt;
            }
        }
    }
    if (trajectory.constant_increment && !std::isfinite(trajectory.increment)) {
        return std::nullopt;
    }
    TrajectoryBounds bounds;
    // The result points at the caller's trajectory, which must outlive it. It is set before
    // all_special() below, which reads the increment flag through it.
    bounds.trajectory = &trajectory;
    for (std::size_t q = 0; q < point_quantities; ++q) {
        bounds.constant[q] =
            cardinal::constant_value(trajectory, static_cast<PointQuantity>(q)).has_value();
    }
    // The zeroed ranges are not read when all quantities are special, because the loop below then
    // takes one of its first two branches for each of them.
    const LagrangeRanges lagrange = bounds.all_special() ? LagrangeRanges{} : lagrange_ranges();

    std::array<QuantityBound, point_quantities> quantity{};
    for (std::size_t index = 0; index < point_quantities; ++index) {
        const auto q = static_cast<PointQuantity>(index);
        // Tested before the constant case, so a trajectory flagged with a constant increment takes
        // the affine form even if its phase points are equal.
        if (q == PointQuantity::Phase && trajectory.constant_increment) {
            const double k = trajectory.increment;
            const double phase = trajectory.points[anchor].phase;
            // The minimum and maximum with 0 let the phase run either way: phase 0.25 with k =
            // -0.5 gives about [-0.25, 0.25].
            const Enclosure r = interval::add({phase, phase}, {std::min(0.0, k), std::max(0.0, k)});
            const double alpha = upward::add(upward::mul(u, std::abs(k)), eta);
            const double e = upward::add(
                upward::add(alpha, upward::mul(u, upward::add(interval::magnitude(r), alpha))),
                eta);
            quantity[index] = {r, e};
        } else if (bounds.constant[index]) {
            const double v = quantity_value(trajectory.points[0], q);
            quantity[index] = {{v, v}, 0.0};
        } else {
            quantity[index] = interpolated_bound(trajectory, q, lagrange);
        }
    }

    // The fixed indices here and below follow the order of PointQuantity.
    const QuantityBound& phase = quantity[0];
    const QuantityBound& modulation = quantity[1];
    const Enclosure total = interval::add(
        phase.range, interval::div(modulation.range, {upward::two_pi, upward::two_pi}));
    // Modulation is in radians and phase in turns, so its error is divided by 2π as well, and the
    // rounding of that division is added.
    const double modulation_error = upward::add(
        upward::add(upward::div(modulation.error, upward::two_pi),
                    upward::div(upward::mul(u, upward::add(interval::magnitude(modulation.range),
                                                           modulation.error)),
                                upward::two_pi)),
        eta);
    const double sum = upward::add(phase.error, modulation_error);
    bounds.total_phase = upward::add(
        upward::add(sum, upward::mul(u, upward::add(interval::magnitude(total), sum))), eta);
    bounds.amplitude = quantity[2].error;
    bounds.position = quantity[3].error;
    bounds.frequency = quantity[4].error;
    // Finite inputs can still overflow to infinity on the way, for example with very large
    // amplitudes, so the finished bounds are checked too.
    if (!is_bound(bounds.total_phase) || !is_bound(bounds.frequency) ||
        !is_bound(bounds.amplitude) || !is_bound(bounds.position)) {
        return std::nullopt;
    }
    return bounds;
}

} // namespace synth_core::phase_reconstruction
