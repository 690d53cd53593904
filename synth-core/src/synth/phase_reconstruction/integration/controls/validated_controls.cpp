// Channel coefficients by Lagrange interpolation in the fixed midpoint basis,
// and their allowances.
#include "synth/phase_reconstruction/integration/controls/validated_controls.hpp"

#include "synth/phase_reconstruction/enclosure_magnitude.hpp"
#include "synth/phase_reconstruction/trajectory/midpoint_basis.hpp"
#include "synth/phase_reconstruction/trajectory/upward.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <algorithm>

namespace synth_core::phase_reconstruction {

namespace {

namespace interval = dsp_core::interval;
using dsp_core::Enclosure;

// Turns a sample's trajectory bounds into four channels of coefficient enclosures and one
// allowance per channel. channel_coefficients first encloses each point quantity on its own, by
// the affine, constant or interpolated route, then merges phase with modulation and reorders the
// rest into channel rows. validated_controls transposes those rows, sets each degree and only then
// takes the derivative that sizes the allowance. A bound that is not finite ends either step with
// nullopt, so no partly filled result gets out.
constexpr std::size_t start_point = 9; // the point at the start of the sample
constexpr Enclosure two_pi{upward::two_pi, upward::two_pi};

// Σ_j L_j (v_j - v_9) + v_9, the interpolated polynomial of a point quantity.
ChannelCoefficients interpolate(const MixtureTrajectory& trajectory, PointQuantity q) noexcept {
    ChannelCoefficients c{};
    // Subtracting v_9 first lets the basis act on deviations alone; this is sound because Lagrange
    // basis polynomials sum to one, so the base returns as a bare constant term.
    const double base = quantity_value(trajectory.points[start_point], q);
    for (std::size_t j = 0; j < history_length; ++j) {
        const ChannelCoefficients& basis = MidpointBasis::polynomial(j);
        const double v = quantity_value(trajectory.points[j], q);
        const Enclosure d = interval::sub({v, v}, {base, base});
        for (std::size_t i = 0; i < channel_terms; ++i) {
            c[i] = interval::add(c[i], interval::mul(basis[i], d));
        }
    }
    c[0] = interval::add(c[0], {base, base});
    return c;
}

} // namespace

std::uint64_t channel::degree(const ChannelCoefficients& coefficients) noexcept {
    // The test runs before the decrement: with 20 terms the body sees i = 19 first and i = 1 last,
    // and index 0 is left to the final return.
    for (std::size_t i = channel_terms; i-- > 1;) {
        if (!interval::is_exact_zero(coefficients[i])) {
            return i;
        }
    }
    return 0;
}

std::optional<ChannelCoefficientRows>
controls::channel_coefficients(const TrajectoryBounds& bounds) noexcept {
    const MixtureTrajectory& trajectory = *bounds.trajectory;
    std::array<ChannelCoefficients, point_quantities> quantity{};
    for (std::size_t index = 0; index < point_quantities; ++index) {
        const auto q = static_cast<PointQuantity>(index);
        ChannelCoefficients& c = quantity[index];
        // Places φ9 at t = -0.5: with φ9 = 0.25 and k = 0.01 the constant term is about 0.255, so
        // t = -0.5 gives back 0.25 and t = 0.5 gives 0.26.
        if (q == PointQuantity::Phase && trajectory.constant_increment) {
            const double k = trajectory.increment;
            const double phase = trajectory.points[start_point].phase;
            const double half = 0.5 * k;
            c[0] = interval::add({phase, phase}, interval::outward(half, half));
            c[1] = interval::point(k);
        } else if (bounds.constant[index]) {
            // Only point 0 is read, so the flag must mean that all points agree. Terms 1 and up
            // stay exact zeros, which later gives the channel degree 0.
            c[0] = interval::point(quantity_value(trajectory.points[0], q));
        } else {
            c = interpolate(trajectory, q);
        }
    }
    ChannelCoefficientRows rows{};
    for (std::size_t i = 0; i < channel_terms; ++i) {
        // Quantities and channels are numbered differently: frequency is quantity 4 but channel 2,
        // and modulation (quantity 1) has no channel of its own.
        const Enclosure modulation = interval::div(quantity[1][i], two_pi);
        rows[i][total_phase_channel] = interval::add(quantity[0][i], modulation);
        rows[i][amplitude_channel] = quantity[2][i];
        rows[i][frequency_channel] = quantity[4][i];
        rows[i][position_channel] = quantity[3][i];
        for (const Enclosure& e : rows[i]) {
            if (!interval::has_finite_bounds(e)) {
                return std::nullopt;
            }
        }
    }
    return rows;
}

std::optional<ValidatedControls>
controls::validated_controls(const TrajectoryBounds& bounds) noexcept {
    const std::optional<ChannelCoefficientRows> rows = channel_coefficients(bounds);
    if (!rows) {
        return std::nullopt;
    }
    ValidatedControls out;
    for (std::size_t k = 0; k < component_channels; ++k) {
        ValidatedChannel& channel = out.channels[k];
        for (std::size_t i = 0; i < channel_terms; ++i) {
            channel.coefficients[i] = (*rows)[i][k];
        }
        // Must precede the allowance loop, since derivative_view passes this degree on to the
        // view.
        channel.degree = channel::degree(channel.coefficients);
    }
    // Listed in channel order, as the loop below pairs bound[k] with channels[k].
    const std::array<double, component_channels> bound{bounds.total_phase, bounds.amplitude,
                                                       bounds.frequency, bounds.position};
    constexpr double unit = 0x1p-53;
    for (std::size_t k = 0; k < component_channels; ++k) {
        const Enclosure d =
            magnitude_enclosure(out.channels[k].derivative_view().derivative({-0.5, 0.5}));
        const Enclosure b{bound[k], bound[k]};
        Enclosure allowance;
        if (k == total_phase_channel || k == amplitude_channel) {
            // Scaling by a power of two rounds only on underflow, and the outward step below
            // covers that case.
            const double lo = d.lower * unit;
            const double hi = d.upper * unit;
            allowance = interval::add(b, interval::outward(std::min(lo, hi), std::max(lo, hi)));
        } else {
            allowance = interval::add_exact_zero(b, interval::mul_exact_zero({unit, unit}, d));
        }
        if (!interval::has_finite_bounds(allowance)) {
            return std::nullopt;
        }
        out.allowances[k] = allowance;
    }
    return out;
}

} // namespace synth_core::phase_reconstruction
