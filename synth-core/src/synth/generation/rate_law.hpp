// The sample-rate law and clamping shared by the string and the string model.
#pragma once

#include "synth/common/rate_clamp.hpp"

#include <cmath>

namespace synth_core::generation {

using detail::limit;
using detail::sanitized_sample_rate;

// The highest frequency a string plays: an eighth of the rate.
inline constexpr float top_fraction = 0.125f;
// The time constant of the string's and the model's output meters.
inline constexpr float meter_seconds = 0.02f;

// The one-pole coefficient of a 20 ms mean-square meter at `sample_rate`.
[[nodiscard]] inline float meter_coefficient(float sample_rate) noexcept {
    return 1.0f - std::exp(-1.0f / (meter_seconds * sample_rate));
}

// One step of such a meter on the sample x: m += (x² − m) c. `T` is binary32
// or lanes of it.
template <typename T>
[[gnu::always_inline]] inline void mean_square_step(T& m, T x, T c) noexcept {
    m += (x * x - m) * c;
}

} // namespace synth_core::generation
