// The sample-rate law and clamping shared by the string and the string model.
#pragma once

#include <cmath>

namespace synth_core::generation {

inline constexpr float default_sample_rate = 48000.0f;
inline constexpr float lowest_sample_rate = 8000.0f;
inline constexpr float highest_sample_rate = 384000.0f;
// The highest frequency a string plays: an eighth of the rate.
inline constexpr float top_fraction = 0.125f;

// Raised to `lower`, then cut to `upper` (NaN stays NaN).
[[nodiscard]] inline float limit(float value, float lower, float upper) noexcept {
    const float raised = value < lower ? lower : value;
    return raised > upper ? upper : raised;
}

// Non-finite → 48000, then 8000 … 384000.
[[nodiscard]] inline float sanitized_sample_rate(float rate) noexcept {
    return std::isfinite(rate) ? limit(rate, lowest_sample_rate, highest_sample_rate)
                               : default_sample_rate;
}

} // namespace synth_core::generation
