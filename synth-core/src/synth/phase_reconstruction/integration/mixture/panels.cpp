// Panel integrals, tolerance shares, the model allowance and the channels
// over a panel.
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"

#include "synth/phase_reconstruction/enclosure_constants.hpp"

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"
#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

using phase_reconstruction::enclosure_constants::one;
using phase_reconstruction::enclosure_constants::zero;

// The product of the blossom steps: exactly zero when a factor's upper bound
// is 0.0, else interval::mul.
Enclosure product(Enclosure a, Enclosure b) noexcept {
    // Outward rounding would widen a zero product to a tiny nonzero range, so zero factors are
    // caught first. Testing the upper bound alone is enough for factors that are never negative; a
    // range such as [-1, 0] would wrongly collapse to zero here.
    if (a.upper == 0.0 || b.upper == 0.0) {
        return zero;
    }
    return interval::mul(a, b);
}

Enclosure unit(Enclosure e) noexcept {
    return interval::clamp(e, 0.0, 1.0);
}

} // namespace

std::optional<ToleranceShares> mixture::enclose_positive_scales(double tolerance,
                                                                double boundary_fraction,
                                                                std::uint32_t limit) noexcept {
    const Enclosure tau = interval::point(tolerance);
    const Enclosure beta = interval::point(boundary_fraction);
    // Both shares are lower bounds, so together they cannot exceed the tolerance. The panel share
    // divides the boundary share already rounded down, so `limit` panels at their full share still
    // fit in it. A tolerance of 1e-6, a fraction of 0.5 and 10 panels give about 5e-7, 5e-7 and
    // 5e-8.
    const double stable = interval::mul(tau, interval::sub(one, beta)).lower;
    const double boundary = interval::mul(tau, beta).lower;
    const auto panels = static_cast<double>(limit);
    const double per_panel = interval::div(interval::point(boundary), {panels, panels}).lower;
    // The negated comparisons turn away NaN along with zero and negative shares. A boundary
    // fraction of 0 or 1 also ends here, because one of the two shares then has a lower bound that
    // is not positive.
    if (!(stable > 0.0) || !(boundary > 0.0) || !(per_panel > 0.0)) {
        return std::nullopt;
    }
    return ToleranceShares{stable, boundary, per_panel};
}

ModelAllowance mixture::model_allowance(double a, double b, Enclosure d, Enclosure e, double g,
                                        double w, double l) noexcept {
    constexpr double unit_roundoff = 0x1p-53;
    const Enclosure magnitude = magnitude_enclosure(e);
    const Enclosure geometry = interval::point(g);
    const Enclosure segment = interval::point(w);
    const Enclosure o = interval::add(magnitude, d);
    const Enclosure r = interval::add(geometry, segment);
    const Enclosure t = interval::mul(o, r);
    // Scaling by a power of two is exact except in the subnormal range; the step outward below
    // covers that loss. A NaN bound becomes the whole line, which drives x to infinity and so
    // clears ok.
    const double lo = t.lower * unit_roundoff;
    const double hi = t.upper * unit_roundoff;
    const Enclosure rounding = std::isnan(lo) || std::isnan(hi)
                                   ? interval::whole_line()
                                   : Enclosure{interval::next_down(lo), interval::next_up(hi)};
    const Enclosure reader = interval::mul(interval::point(l), {a, b});
    const Enclosure model = interval::add(interval::mul(d, r),
                                          interval::mul(magnitude, interval::add(segment, reader)));
    const double x = interval::add(model, interval::add(rounding, {interval::smallest_subnormal,
                                                                   interval::smallest_subnormal}))
                         .upper;
    // NaN fails both tests, so ok is false for it. The value of x is returned even then, and
    // callers have to look at ok before using it.
    return {x, x == 0.0 || (x > 0.0 && std::isfinite(x))};
}

LaneEnclosures bernstein::panel_integrals(double c, double d) noexcept {
    LaneEnclosures out;
    if (c == d) {
        return out;
    }
    // Over the whole interval each of the eight degree-7 Bernstein polynomials integrates to 1/8,
    // which binary64 holds exactly, so this shortcut returns points where the general path would
    // return widened ranges.
    if (c == 0.0 && d == 1.0) {
        out.lanes.fill({0.125, 0.125});
        return out;
    }
    LaneEnclosures sums;
    // Row f takes d as the argument in its first f steps and c in the remaining 7 - f. Averaging
    // the eight rows and multiplying by the width gives the exact integral, with no quadrature
    // error.
    for (std::size_t f = 0; f < lane_count; ++f) {
        std::array<Enclosure, lane_count> lane{};
        lane[0] = one;
        for (std::size_t k = 0; k + 1 < lane_count; ++k) {
            const Enclosure x = interval::point(k < f ? d : c);
            const Enclosure y = unit(interval::sub(one, x));
            // Going down in m keeps lane[m - 1] at its value from the previous step, and lane[0]
            // is updated last for the same reason. Two steps with x = 0.5 turn (1) into (0.5, 0.5)
            // and then (0.25, 0.5, 0.25).
            for (std::size_t m = k + 1; m >= 1; --m) {
                lane[m] =
                    unit(interval::add_exact_zero(product(lane[m], y), product(lane[m - 1], x)));
            }
            lane[0] = unit(product(lane[0], y));
        }
        for (std::size_t j = 0; j < lane_count; ++j) {
            sums.lanes[j] = interval::add_exact_zero(sums.lanes[j], lane[j]);
        }
    }
    // The factor 1/8 of the average is folded into the width here, so the unscaled sums may exceed
    // 1 before scale_lanes brings them back into [0, 0.125].
    const Enclosure width = unit(interval::sub(interval::point(d), interval::point(c)));
    const double lo = width.lower * 0.125;
    const double hi = width.upper * 0.125;
    const Enclosure scale = std::isnan(lo) || std::isnan(hi)
                                ? interval::whole_line()
                                : Enclosure{interval::next_down(lo), interval::next_up(hi)};
    return scale_lanes(sums, scale);
}

LaneEnclosures bernstein::scale_lanes(const LaneEnclosures& lanes, Enclosure w) noexcept {
    LaneEnclosures out;
    for (std::size_t j = 0; j < lane_count; ++j) {
        // For panel_integrals the cap loses nothing: a Bernstein polynomial is not negative, so
        // its integral over part of [0, 1] cannot exceed the 1/8 it has over the whole.
        out.lanes[j] = interval::clamp(product(lanes.lanes[j], w), 0.0, 0.125);
    }
    return out;
}

std::optional<std::array<Enclosure, 2>>
controls::frequency_position_enclosures(MixtureChannels& channels, std::uint64_t i, double begin,
                                        double end) noexcept {
    // For i = 16 and the panel [0, 1] the centred time is about [16, 17] / 32 - 0.5 = [0,
    // 0.03125].
    const std::optional<Enclosure> u = completion::centered_panel_time(i, begin, end);
    if (!u) {
        return std::nullopt;
    }
    // Callers depend on this order: frequency first, from channel 2, then position, from channel
    // 3. One bound that is not finite discards both.
    const std::array<Enclosure, 2> out{channels.channels[2].value_widened(*u),
                                       channels.channels[3].value_widened(*u)};
    if (!interval::has_finite_bounds(out[0]) || !interval::has_finite_bounds(out[1])) {
        return std::nullopt;
    }
    return out;
}

std::optional<Enclosure> controls::amplitude_enclosure(MixtureChannels& channels, std::uint64_t i,
                                                       double begin, double end) noexcept {
    const std::optional<Enclosure> u = completion::centered_panel_time(i, begin, end);
    if (!u) {
        return std::nullopt;
    }
    const Enclosure out = channels.channels[1].polynomial_widened(*u);
    if (!interval::has_finite_bounds(out)) {
        return std::nullopt;
    }
    return out;
}

} // namespace synth_core::phase_reconstruction
