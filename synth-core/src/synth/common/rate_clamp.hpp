// The clamp every sample rate passes before the engine rounds it and the
// strings use it as it stands.
#pragma once

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <cmath>

namespace synth_core::detail {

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

} // namespace synth_core::detail
