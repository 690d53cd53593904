// The sample-rate law and clamping shared by the string and the string model.
#pragma once

#include <synth_core/synth/engine/control/sample_rate_law.hpp>

#include <cmath>

namespace synth_core::generation {

// The highest frequency a string plays: an eighth of the rate.
inline constexpr float top_fraction = 0.125f;
// The time constant of the string's and the model's output meters.
inline constexpr float meter_seconds = 0.02f;

// Raised to `lower`, then cut to `upper` (NaN stays NaN).
[[nodiscard]] inline float limit(float value, float lower, float upper) noexcept {
    const float raised = value < lower ? lower : value;
    return raised > upper ? upper : raised;
}

// Non-finite → 48000, then 8000 … 384000; the engine's law rounds this.
[[nodiscard]] inline float sanitized_sample_rate(float rate) noexcept {
    return std::isfinite(rate) ? limit(rate, lowest_engine_sample_rate, highest_engine_sample_rate)
                               : default_engine_sample_rate;
}

// The one-pole coefficient of a 20 ms mean-square meter at `sample_rate`.
[[nodiscard]] inline float meter_coefficient(float sample_rate) noexcept {
    return 1.0f - std::exp(-1.0f / (meter_seconds * sample_rate));
}

} // namespace synth_core::generation
