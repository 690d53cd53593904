// The lane operations of the validated integration.
#include <synth_core/synth/phase_reconstruction/lanes.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <cmath>
#include <limits>

namespace synth_core::phase_reconstruction {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// Bounds s times any value of [lo, hi] from above. Both ends are tried because a negative s swaps
// them: [-2, 3] times -1 gives 2 and -3, and 2 is taken. A NaN, as from infinity times 0, becomes
// infinity, which still is an upper bound.
double upper_product(double lo, double hi, double s) noexcept {
    const double low = lo * s;
    const double high = hi * s;
    if (std::isnan(low) || std::isnan(high)) {
        return interval::infinity;
    }
    const double larger = low > high ? low : high;
    // The product was rounded to nearest and may lie below the exact one; one step up covers that.
    return interval::next_up(larger);
}

// Rounds downward throughout, so a share does not exceed the smaller end of 8 * lane * s. For a
// lane [1, 2] and s = 0.5 the ends are about 4 and 8, and the share is just under 4.
LaneValues LaneEnclosures::tolerance_shares(double s) const noexcept {
    LaneValues shares{};
    for (std::size_t j = 0; j < lane_count; ++j) {
        const double p = interval::next_down(8.0 * lanes[j].lower) * s;
        const double q = interval::next_up(8.0 * lanes[j].upper) * s;
        // The NaN test has to be explicit: p < q is false for a NaN p and would quietly pick q. A
        // NaN share is later refused by finite_or_none and within_tolerances.
        const double smaller = std::isnan(p) || std::isnan(q)
                                   ? std::numeric_limits<double>::quiet_NaN()
                                   : (p < q ? p : q);
        shares[j] = interval::next_down(smaller);
    }
    return shares;
}

LaneEnclosures LaneEnclosures::mul_each(Enclosure e) const noexcept {
    LaneEnclosures out;
    for (std::size_t j = 0; j < lane_count; ++j) {
        out.lanes[j] = interval::mul(lanes[j], e);
    }
    return out;
}

LaneValues LaneEnclosures::upper_products(double s) const noexcept {
    LaneValues out{};
    for (std::size_t j = 0; j < lane_count; ++j) {
        out[j] = upper_product(lanes[j].lower, lanes[j].upper, s);
    }
    return out;
}

// Differs from upper_products at zero: an exactly zero lane gives exactly 0 here, where the other
// steps up to the smallest positive number.
LaneValues LaneEnclosures::upper_products_exact_zero(double s) const noexcept {
    LaneValues out{};
    const Enclosure scale = interval::point(s);
    for (std::size_t j = 0; j < lane_count; ++j) {
        out[j] = interval::mul_exact_zero(lanes[j], scale).upper;
    }
    return out;
}

LaneEnclosures LaneEnclosures::from_points(const LaneValues& values) noexcept {
    LaneEnclosures out;
    for (std::size_t j = 0; j < lane_count; ++j) {
        out.lanes[j] = interval::point(values[j]);
    }
    return out;
}

// Taken from the same midpoint_radius call as midpoints(), so entry j of both describes one and
// the same enclosure.
LaneValues LaneEnclosures::radii() const noexcept {
    LaneValues out{};
    for (std::size_t j = 0; j < lane_count; ++j) {
        out[j] = interval::midpoint_radius(lanes[j]).radius;
    }
    return out;
}

LaneValues LaneEnclosures::midpoints() const noexcept {
    LaneValues out{};
    for (std::size_t j = 0; j < lane_count; ++j) {
        out[j] = interval::midpoint_radius(lanes[j]).midpoint;
    }
    return out;
}

// An exact zero is the identity of this sum, so shifting by [0, 0] does not widen the lanes.
LaneEnclosures LaneEnclosures::offset(Enclosure d) const noexcept {
    LaneEnclosures out;
    for (std::size_t j = 0; j < lane_count; ++j) {
        out.lanes[j] = interval::add_exact_zero(lanes[j], d);
    }
    return out;
}

bool LaneEnclosures::within_tolerances(const LaneValues& tolerances) const noexcept {
    for (std::size_t j = 0; j < lane_count; ++j) {
        if (!interval::has_finite_bounds(lanes[j])) {
            return false;
        }
        // Written as a negated >= so that a NaN tolerance fails. A radius equal to its tolerance
        // passes.
        if (!(tolerances[j] >= interval::midpoint_radius(lanes[j]).radius)) {
            return false;
        }
    }
    return true;
}

// One infinite or NaN entry discards the whole set; no partial result comes back.
std::optional<LaneValues> LaneEnclosures::finite_or_none(const LaneValues& values) noexcept {
    for (const double value : values) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return values;
}

} // namespace synth_core::phase_reconstruction
