// The curves the drive kinds shape their 4x samples with, and the gain of a
// level in dB. Binary32; the same bits wherever they are called.
//
//   sigmoid     x / sqrt(x^2 + 1): gentle, never reaching +-1;
//   cubic       c - c^3 / 3 with c = clamp(x, -1, 1): flat at +-2/3 from
//               |x| = 1, with a smooth knee;
//   asymmetric  ((x + 0.42) / sqrt((x + 0.42)^2 + 1) - 0.38723248)
//               x 1.2759466: the sigmoid biased off centre, shifted to 0
//               and scaled to slope 1 at x = 0, for even harmonics.
//
// The drive kinds shape the eight 4x samples of a stereo frame at once
// (`CurveLanes`: the left chain's four, then the right's). Each of those
// routines has a portable form, the curves above lane by lane, and an AVX2
// form that takes every lane through the same rounded operations in the
// same order (IEEE division and square root, no contraction), so the two
// give the same bits for every input, NaNs, infinities, subnormals and
// signed zeros included; the processor's best form is chosen once.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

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

// The saturation's blend at x: shape x cubic + (1 - shape) x sigmoid.
[[nodiscard]] inline float saturation_blend(float x, float shape) noexcept {
    return shape * cubic(x) + (1.0F - shape) * sigmoid(x);
}

// The harmonic drive's blend at x: the three curves weighted, summed in
// that order.
[[nodiscard]] inline float weighted_curves(float x, const std::array<float, 3>& weights) noexcept {
    return weights[0] * sigmoid(x) + weights[1] * cubic(x) + weights[2] * asymmetric(x);
}

using CurveLanes = std::array<float, 8>;

// Each lane s becomes saturation_blend(s x drive + bias, shape) - offset.
void saturate_lanes(CurveLanes& lanes, float drive, float bias, float shape, float offset) noexcept;
// Each lane s becomes weighted_curves(s x drive, weights).
void weight_lanes(CurveLanes& lanes, float drive, const std::array<float, 3>& weights) noexcept;

namespace detail {

// The portable and AVX2 forms of the two above; the AVX2 ones only where
// curve_lanes_avx2_available().
void saturate_lanes_portable(CurveLanes& lanes, float drive, float bias, float shape,
                             float offset) noexcept;
void weight_lanes_portable(CurveLanes& lanes, float drive,
                           const std::array<float, 3>& weights) noexcept;
[[nodiscard]] bool curve_lanes_avx2_available() noexcept;
void saturate_lanes_avx2(CurveLanes& lanes, float drive, float bias, float shape,
                         float offset) noexcept;
// With one weight alone not 0, only its curve is taken where that gives
// the bits of all three (every product but its own a signed zero, its own
// neither zero nor a NaN).
void weight_lanes_avx2(CurveLanes& lanes, float drive,
                       const std::array<float, 3>& weights) noexcept;

} // namespace detail

// 10^(db / 20), in binary64 and then narrowed.
[[nodiscard]] inline float gain_of_db(double db) noexcept {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

} // namespace fx_core::drive
