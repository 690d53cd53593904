// The validated controls of a Moment20 sample: its four component channels
// (total phase, amplitude, frequency, position) in the power basis of the
// sample's time t, and their allowances E0 … E3, each a bound of the rounding
// of evaluating the channel's Lagrange form in binary64 plus 2^-53 times the
// magnitude of its derivative over the sample.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction {

// The component channels in their order.
inline constexpr std::size_t total_phase_channel = 0; // phase + modulation / 2π, turns
inline constexpr std::size_t amplitude_channel = 1;
inline constexpr std::size_t frequency_channel = 2; // Hz
inline constexpr std::size_t position_channel = 3;
inline constexpr std::size_t component_channels = 4;

// Per coefficient index i, the i-th coefficient of the four channels.
using ChannelCoefficientRows =
    std::array<std::array<dsp_core::Enclosure, component_channels>, channel_terms>;

// One channel of the validated controls: its coefficients, the derivative
// cells its allowance filled, and its degree.
struct ValidatedChannel {
    ChannelCoefficients coefficients{};
    DerivativeTable derivative{};
    std::uint64_t degree = 0;

    // The channel over its own derivative cells.
    [[nodiscard]] ChannelView derivative_view() noexcept {
        return ChannelView(coefficients, derivative, degree);
    }
};

struct ValidatedControls {
    std::array<dsp_core::Enclosure, component_channels> allowances{};
    std::array<ValidatedChannel, component_channels> channels{};
};

namespace channel {

// The highest index (19 down to 1) whose coefficient is not exactly [0, 0]
// (a NaN bound counts as not zero); 0 when coefficients 1 … 19 all are.
[[nodiscard]] std::uint64_t degree(const ChannelCoefficients& coefficients) noexcept;

} // namespace channel

namespace controls {

// The power-basis coefficients of the four channels, or none when one of the
// 160 bounds is not finite. Each point quantity starts at exact zeros; the
// affine phase (constant increment k) is [φ9] + (0.5 k stepped outward) and
// [k] t, a constant phase or quantity its value; every other quantity is
// Σ_j L_j ((v_j - v_9) outward) + v_9 with the plain outward product and
// sum. The total phase is phase_i + modulation_i / [2π] (plain outward,
// so never exactly zero, and so of degree 19).
[[nodiscard]] std::optional<ChannelCoefficientRows>
channel_coefficients(const TrajectoryBounds& bounds) noexcept;

// The channels and their degrees, then per channel its allowance from the
// derivative D over t = [-0.5, 0.5] (filling its derivative cells): total
// phase and amplitude [bound] + (|D| · 2^-53 stepped outward), never
// exactly zero; frequency and position [bound] ⊕ ([2^-53] ⊗ |D|), exactly
// the bound when D is exactly zero. None when the coefficients are, or an
// allowance is not finite.
[[nodiscard]] std::optional<ValidatedControls>
validated_controls(const TrajectoryBounds& bounds) noexcept;

} // namespace controls

} // namespace synth_core::phase_reconstruction
