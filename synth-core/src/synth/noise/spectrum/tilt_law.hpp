// What both noise spectrum forms compute alike: the zero ratio of a tilt
// and the reading of an input sample.
#pragma once

#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::tilt_law {

// −20 log10 2: the dB per octave of one first-order slope, negated.
inline constexpr double octave_db = -6.020599913279624;

// m = exp(tilt / −6.0206 × log_step): the ratio between a section's zero
// and its pole that makes the cascade fall `tilt` dB per octave.
[[nodiscard]] inline double zero_ratio(float tilt, double log_step) noexcept {
    return std::exp(static_cast<double>(tilt) / octave_db * log_step);
}

// A non-finite input is 0, a finite one is clamped to ±1e6, then widened.
[[nodiscard]] inline double read_input(float input) noexcept {
    constexpr auto reach = static_cast<float>(noise_sample_reach);
    return std::isfinite(input) ? static_cast<double>(std::clamp(input, -reach, reach)) : 0.0;
}

} // namespace synth_core::tilt_law
