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

// The highest frequency an oscillator at `rate` plays: 0.45 × rate, formed
// in binary32 for both oscillators (the binary64 one rounds its rate to
// binary32 first), so that both stop at the same frequency. A rate without
// a positive, finite limit is a program fault: the owners pass their
// sanitized rates.
[[nodiscard]] inline float oscillator_frequency_limit(float rate) noexcept {
    const float limit = 0.45f * rate;
    LUTMORA_INVARIANT(limit > 0.0f && std::isfinite(limit),
                      "an oscillator runs at a finite, positive sample rate");
    return limit;
}

// The frequency played for `hz`: non-finite → 440, raised to 0, lowered to
// `limit`, in the precision T.
template <class T>
[[nodiscard]] T oscillator_frequency(T hz, T limit) noexcept {
    const T f = std::isfinite(hz) ? hz : oscillator_default_hz<T>;
    return std::min(std::max(f, T(0)), limit);
}

// The triangle integrator's loss per frame: max(1 / (0.15 × rate),
// increment / 4), so that no DC offset winds it up (the first when the
// second is NaN).
template <class T>
[[nodiscard]] T triangle_leak_loss(T increment, T rate) noexcept {
    return std::max(T(1) / (T(0.15) * rate), increment * T(0.25));
}

} // namespace synth_core::detail
