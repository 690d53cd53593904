// The first step of a Moment20 sample's integration: the trajectory checked,
// its constant quantities found, and running bounds of the rounding error of
// evaluating each control channel's Lagrange form in binary64 over the
// sample.
#pragma once

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction {

// The quantities of a TrajectoryPoint, in its order.
enum class PointQuantity : std::uint8_t {
    Phase = 0,           // turns
    PhaseModulation = 1, // radians
    Amplitude = 2,
    Position = 3,
    Frequency = 4, // Hz
};

inline constexpr std::size_t point_quantities = 5;

[[nodiscard]] double quantity_value(const TrajectoryPoint& point, PointQuantity q) noexcept;

// What trajectory::error_bounds proves of a trajectory: the bounds of the
// total-phase, frequency, amplitude and position evaluations (finite, not
// negative) and which point quantities are constant, in point order.
struct TrajectoryBounds {
    const MixtureTrajectory* trajectory = nullptr;
    double total_phase = 0.0;
    double frequency = 0.0;
    double amplitude = 0.0;
    double position = 0.0;
    std::array<bool, point_quantities> constant{};

    [[nodiscard]] bool is_constant(PointQuantity q) const noexcept {
        return constant[static_cast<std::size_t>(q)];
    }
    // Every quantity has a special form: all are constant, or the phase moves
    // at a constant increment and the other four are constant. The Lagrange
    // ranges are then not needed and every channel has its closed form.
    [[nodiscard]] bool all_special() const noexcept;
};

namespace cardinal {

// The common value of quantity q over the 20 points, compared with ==; none
// when the first is NaN or some point differs.
[[nodiscard]] std::optional<double> constant_value(const MixtureTrajectory& trajectory,
                                                   PointQuantity q) noexcept;

} // namespace cardinal

namespace trajectory {

// Invalid (none) when one of the 100 point values is not finite, or the
// increment is not finite at a constant increment. Otherwise, with u = 2^-53
// and η the smallest subnormal, every bound evaluated upward with the
// outward enclosure operations:
//  - unless every quantity has a special form, per point j the range P_j of
//    the cardinal polynomial L_j over the sample (node units, the sample is
//    τ in [0, 1]) as the product of its 19 factors ([0, 1] - [m - 9]) /
//    [j - m], and the bound e_j of the rounding of that product form;
//  - per quantity a range R and a running bound E: the affine phase
//    R = [φ9] + [min(0, k), max(0, k)], E = α + u (|R| + α) + η with
//    α = u |k| + η; a constant quantity [v, v] and 0; otherwise the sums
//    over j of T = [w_j] · P_j and of τ_j = |w_j| e_j + u (|T| + |w_j| e_j)
//    + η, each step adding u (|R| + E + τ_j) + η;
//  - the total phase: R_tot = R_0 + R_1 / [2π], E_1' = E_1 / 2π +
//    u (|R_1| + E_1) / 2π + η and A = E_0 + E_1' + u (|R_tot| + E_0 + E_1')
//    + η, 2π being the binary64 constant.
// Invalid when A or the frequency, amplitude or position bound is NaN,
// infinite or negative.
[[nodiscard]] std::optional<TrajectoryBounds>
error_bounds(const MixtureTrajectory& trajectory) noexcept;

} // namespace trajectory

} // namespace synth_core::phase_reconstruction
