// A binary32 one-pole smoother stepped once per frame: the level, pan and
// mix controls of the string instruments.
//
//     y[n+1] = y[n] + c (T − y[n]),   c = 1 − e^(−1/N),   N = max(rate, 1) × 0.015
//
// so a change settles with a 15 ms time constant; c is exactly 1 (every step
// jumps to the target) when N ≤ 2^−23, where e^(−1/N) is not representable.
// Over k frames the same glide has the closed form
//     y[k] = T + (y[0] − T) (1 − c)^k,
// which lets an idle instrument move its gains as if the frames had passed
// for the price of one pow. The instruments' arithmetic is binary32 by
// contract, so this is not the engine's binary64 ParameterSmoother.
#pragma once

#include <cstdint>

namespace synth_core::smoothing {

// The time constant of the string instruments' level, pan and mix.
inline constexpr float frame_smoothing_seconds = 0.015f;

// The per-frame coefficient c for `sample_rate` (see above).
[[nodiscard]] float frame_smoothing_coefficient(float sample_rate) noexcept;

// One frame of the glide: current += (target − current) c. `T` is binary32
// or lanes of it (always inlined, as lane code needs).
template <typename T>
[[gnu::always_inline]] inline T glide_step(T& current, T target, T coefficient) noexcept {
    current += (target - current) * coefficient;
    return current;
}

struct FrameSmoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;

    // One frame; returns the new current value.
    float step() noexcept { return glide_step(current, target, coefficient); }

    // `frames` frames at once in closed form; counts above 2^31 − 1 are
    // taken as 2^31 − 1 (the glide has long arrived by then).
    void advance(std::uint64_t frames) noexcept;

    // At rest on `value`.
    void settle(float value) noexcept {
        current = value;
        target = value;
    }

    friend bool operator==(const FrameSmoother&, const FrameSmoother&) = default;
};

} // namespace synth_core::smoothing
