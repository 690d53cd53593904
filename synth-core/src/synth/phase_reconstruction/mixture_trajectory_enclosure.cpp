// The moving wavetable's trajectory over a span of sample time.
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// A single double with no width, so the modulation is divided by exactly this value.
constexpr Enclosure two_pi{6.283185307179586, 6.283185307179586};
constexpr std::size_t anchor = 9;

struct Weights {
    std::array<Enclosure, history_length> value{};
    std::array<Enclosure, history_length> slope{};
};

// y [lo, hi] with the two products ordered and stepped outward.
Enclosure scaled(Enclosure e, double y) noexcept {
    // A negative y swaps the ends: [1, 2] times -3 gives -3 and -6, which must become [-6, -3]
    // before the outward step.
    const double p = e.lower * y;
    const double q = e.upper * y;
    return interval::outward(std::min(p, q), std::max(p, q));
}

// Builds, for each record, its Lagrange weight over the interval t and the weight's derivative, by
// multiplying in one node at a time. The nodes run from -9 to 10, the record's own being skipped.
Weights lagrange_weights(Enclosure t) noexcept {
    Weights out;
    for (std::size_t e = 0; e < history_length; ++e) {
        const double p = static_cast<double>(e) - 9.0;
        Enclosure value{1.0, 1.0};
        Enclosure slope{0.0, 0.0};
        for (int j = -9; j <= 10; ++j) {
            const auto node = static_cast<double>(j);
            if (node == p) {
                continue;
            }
            // Both nodes are small integers, so the difference is exact, and skipping the record's
            // own node keeps it from being zero.
            const Enclosure gap{p - node, p - node};
            const Enclosure q = interval::div(interval::sub(t, {node, node}), gap);
            // Product rule: (v q)' = v' q + v / gap. It needs the value before this factor, so the
            // slope must be updated first. The first factor turns slope 0 and value 1 into a slope
            // of 1 / gap.
            slope = interval::add(interval::mul(slope, q), interval::div(value, gap));
            value = interval::mul(value, q);
        }
        out.value[e] = value;
        out.slope[e] = slope;
    }
    return out;
}

// The rate is the derivative with respect to t, where 1 is the distance between two records.
struct Field {
    Enclosure value;
    Enclosure rate;
};

bool constant_field(const MixtureTrajectory& trajectory, double TrajectoryPoint::*field) noexcept {
    const double first = trajectory.points[0].*field;
    return std::all_of(trajectory.points.begin(), trajectory.points.end(),
                       [&](const TrajectoryPoint& point) { return point.*field == first; });
}

} // namespace

// The order of the fields array fixes the meaning of the indices below: 0 is phase, 1 modulation,
// 2 amplitude, 3 position and 4 frequency.
TrajectoryEnclosure MixtureTrajectory::enclose(Enclosure t) const noexcept {
    using Member = double TrajectoryPoint::*;
    constexpr std::array<Member, 5> fields{
        &TrajectoryPoint::phase, &TrajectoryPoint::phase_modulation, &TrajectoryPoint::amplitude,
        &TrajectoryPoint::position, &TrajectoryPoint::frequency};
    std::array<bool, 5> constant{};
    bool weights_needed = false;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        constant[f] = constant_field(*this, fields[f]);
        const bool affine_phase = f == 0 && constant_increment;
        // The weights cost interval divisions for every pair of nodes, so they are built only if
        // some field is interpolated. Otherwise the zero weights are never read, because each
        // field leaves through one of the two shortcuts.
        weights_needed = weights_needed || (!constant[f] && !affine_phase);
    }
    const Weights weights = weights_needed ? lagrange_weights(t) : Weights{};

    std::array<Field, 5> out{};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f == 0 && constant_increment) {
            const double phase = points[anchor].phase;
            const double lo = t.lower * increment;
            const double hi = t.upper * increment;
            // The phase is the anchor record's phase plus t times the increment. The products are
            // ordered first, since a negative increment reverses them.
            out[f] = {interval::add({phase, phase},
                                    interval::outward(std::min(lo, hi), std::max(lo, hi))),
                      interval::point(increment)};
            continue;
        }
        if (constant[f]) {
            out[f] = {interval::point(points[0].*fields[f]), {0.0, 0.0}};
            continue;
        }
        Enclosure value{0.0, 0.0};
        Enclosure rate{0.0, 0.0};
        for (std::size_t e = 0; e < history_length; ++e) {
            const double y = points[e].*fields[f];
            value = interval::add(value, scaled(weights.value[e], y));
            rate = interval::add(rate, scaled(weights.slope[e], y));
        }
        out[f] = {value, rate};
    }
    const Field& phase = out[0];
    const Field& modulation = out[1];
    // Rates come first, then values, both as phase, frequency, amplitude, position, which is not
    // the order of out. Dividing by 2π makes a modulation of 2π count as one unit of phase.
    return TrajectoryEnclosure{
        interval::add(phase.rate, interval::div(modulation.rate, two_pi)),
        out[4].rate,
        out[2].rate,
        out[3].rate,
        interval::add(phase.value, interval::div(modulation.value, two_pi)),
        out[4].value,
        out[2].value,
        out[3].value,
    };
}

std::optional<TrajectoryEnclosure> MixtureTrajectory::panel_enclosure(std::uint64_t i, double begin,
                                                                      double end) const noexcept {
    const auto admissible = [](double x) {
        return x == 0.0 || (x > 0.0 && std::isfinite(x));
    };
    // The negated comparisons also refuse a NaN; begin equal to end is allowed and gives a single
    // point.
    if (!admissible(begin) || !admissible(end) || !(begin <= end) || !(end <= 1.0)) {
        return std::nullopt;
    }
    const auto index = static_cast<double>(i);
    // Outward rounding can push a bound just past 0 or 1, as for panel 31 with end = 1; the clamp
    // takes that excess away.
    const Enclosure t = interval::clamp(
        interval::div(interval::add({index, index}, {begin, end}), {32.0, 32.0}), 0.0, 1.0);
    return enclose(t);
}

} // namespace synth_core::phase_reconstruction
