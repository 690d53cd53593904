// The laws every instrument built on the waveguide string shares: how a
// configured decay and damping reach the loop, how a key and cents become a
// frequency, the attack shape, the noise seed of one of several strings, and
// when a string or its output counts as silent.
#pragma once

#include "synth/generation/rate_law.hpp"

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/generation/guitar_string.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synth_core::generation {

// Configured damping 0 … 1 becomes the loop coefficient 0 … 0.6: above that
// the loop lowpass would dull even the fundamental.
inline constexpr float damping_scale = 0.6f;

// Silence thresholds: a string's energy and an output meter (mean squares).
inline constexpr float string_silence = 1e-9f;
inline constexpr float meter_silence = 1e-10f;

// The lowest note a voice's string loop is sized for.
inline constexpr float voice_lowest_hz = 20.0f;

// A voice's fast fade loses a factor of 1000 over 3 ms, and the voice is
// free once its gain is below the fade floor.
inline constexpr float fade_floor = 0.001f;

// The per-frame factor of that fade: e^(−ln 1000 / (0.003 × rate)), with the
// rate raised to 8000.
[[nodiscard]] inline float fade_coefficient(float sample_rate) noexcept {
    constexpr float ln_1000 = 6.9077554f;
    constexpr float fade_seconds = 0.003f;
    return std::exp(-ln_1000 / (std::max(sample_rate, lowest_engine_sample_rate) * fade_seconds));
}

// Decay times (seconds): non-finite → 2.5, then 0.05 … 20.
[[nodiscard]] inline float decay_law(float seconds) noexcept {
    return limit(std::isfinite(seconds) ? seconds : 2.5f, 0.05f, 20.0f);
}

// The loop's damping coefficient: non-finite → 0.35, then 0 … 1, scaled.
[[nodiscard]] inline float damping_coefficient(float damping) noexcept {
    return limit(std::isfinite(damping) ? damping : 0.35f, 0.0f, 1.0f) * damping_scale;
}

// The frequency of a fractional MIDI pitch: non-finite → 69 (A4), clamped to
// −150 … 150 so that 2^((p − 69) / 12) stays finite in binary32; the string
// then clamps the frequency to its own range.
[[nodiscard]] inline float pitch_frequency(float pitch) noexcept {
    const float p = limit(std::isfinite(pitch) ? pitch : 69.0f, -150.0f, 150.0f);
    return 440.0f * std::exp2((p - 69.0f) / 12.0f);
}

// smoothstep a² (3 − 2a): the shape of attack ramps and hand-over fades.
template <typename T>
[[nodiscard, gnu::always_inline]] inline T smoothstep(T a) noexcept {
    return a * a * (3.0f - 2.0f * a);
}

// The noise seed of string `index` of several that share one configured
// seed (0 → the default guitar seed): spread by the golden-ratio constant so
// that neighbouring strings start from unrelated noise.
[[nodiscard]] inline std::uint32_t spread_seed(std::uint32_t index, std::uint32_t seed) noexcept {
    constexpr std::uint32_t spread = 0x9E3779B9u;
    const std::uint32_t base = seed == 0 ? default_guitar_seed : seed;
    const std::uint32_t s = ((index + 1u) * spread) ^ base;
    return s == 0 ? GuitarString::fallback_seed : s;
}

} // namespace synth_core::generation
