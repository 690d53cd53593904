// The curves the drive kinds shape their 4x samples with, and the gain of a
// level in dB. Binary32; the same bits wherever they are called.
//
//   sigmoid     x / sqrt(x^2 + 1): gentle, never reaching +-1;
//   cubic       c - c^3 / 3 with c = clamp(x, -1, 1): flat at +-2/3 from
//               |x| = 1, with a smooth knee;
//   asymmetric  ((x + 0.42) / sqrt((x + 0.42)^2 + 1) - 0.38723248)
//               x 1.2759466: the sigmoid biased off centre, shifted to 0
//               and scaled to slope 1 at x = 0, for even harmonics.
#pragma once

#include <algorithm>
#include <cmath>

namespace fx_core::drive {

[[nodiscard]] inline float sigmoid(float x) noexcept {
    return x / std::sqrt(x * x + 1.0F);
}

[[nodiscard]] inline float cubic(float x) noexcept {
    const float c = std::clamp(x, -1.0F, 1.0F);
    return c - c * c * c / 3.0F;
}

[[nodiscard]] inline float asymmetric(float x) noexcept {
    constexpr float bias = 0.42F;
    constexpr float offset = 0.38723248F; // the sigmoid at the bias
    constexpr float scale = 1.2759466F;   // 1 / its slope there
    return (sigmoid(x + bias) - offset) * scale;
}

// 10^(db / 20), in binary64 and then narrowed.
[[nodiscard]] inline float gain_of_db(double db) noexcept {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

} // namespace fx_core::drive
