// The fixed soft clip at the end of the master bus.
#pragma once

#include <cmath>

namespace synth_core {

// Below half scale a sample passes unchanged; above it the excess is bent
// into a hyperbolic tangent, so the output stays within ±1 and is
// continuous (with its slope) at ±0.5:
//     y' = sign(y) · (0.5 + 0.5 · tanh(2 · (|y| − 0.5)))   for |y| > 0.5.
// A non-finite sample becomes 0, so nothing non-finite leaves the engine.
// Computed in binary32 with the single-precision tanh.
[[nodiscard]] inline float soft_clip(float sample) noexcept {
    if (!std::isfinite(sample)) {
        return 0.0f;
    }
    const float magnitude = std::fabs(sample);
    if (magnitude <= 0.5f) {
        return sample;
    }
    return std::copysign(0.5f + 0.5f * std::tanh(2.0f * (magnitude - 0.5f)), sample);
}

} // namespace synth_core
