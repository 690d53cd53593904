// The frequency law both band-limited oscillators share, in the precision
// each runs in.
#pragma once

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::detail {

// A new oscillator, or a non-finite frequency, plays this.
template <class T>
inline constexpr T oscillator_default_hz = T(440);

// The frequency an oscillator at `rate` plays for `hz`: non-finite → 440,
// then clamped to 0 … 0.45 × rate. A rate without a positive, finite limit
// is a program fault: the owners pass their sanitized rates.
template <class T>
[[nodiscard]] T oscillator_frequency(T hz, T rate) noexcept {
    const T limit = T(0.45) * rate;
    LUTMORA_INVARIANT(limit > T(0) && std::isfinite(limit),
                      "an oscillator runs at a finite, positive sample rate");
    const T f = std::isfinite(hz) ? hz : oscillator_default_hz<T>;
    return std::min(std::max(f, T(0)), limit);
}

// The triangle integrator's loss per frame: max(1 / (0.15 × rate),
// increment / 4), so that no DC offset winds it up.
template <class T>
[[nodiscard]] T triangle_leak_loss(T increment, T rate) noexcept {
    return std::max(T(1) / (T(0.15) * rate), increment * T(0.25));
}

} // namespace synth_core::detail
