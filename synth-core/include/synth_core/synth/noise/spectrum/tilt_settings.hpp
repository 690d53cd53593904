// The four values that colour a noise source: a spectral tilt in decibels
// per octave between a low and a high frequency, with unity gain at a pivot
// frequency. Both spectrum forms (the tilt shelves and the retuned bank)
// take them, sanitized for their sample rate.
#pragma once

namespace synth_core {

// Pink noise: 10 log10(2) dB per octave downwards.
inline constexpr float pink_noise_tilt = -3.0103f;
// The steepest tilt either way, in dB per octave.
inline constexpr float steepest_noise_tilt = 6.0f;
// The highest upper bound of the frequencies, in Hz.
inline constexpr float highest_noise_frequency = 20000.0f;
// The largest magnitude a noise cascade takes in or gives out.
inline constexpr double noise_sample_reach = 1.0e6;

// The sample rate of a noise spectrum: 48000 when not finite, else clamped
// to 8000 ..= 1536000 Hz.
[[nodiscard]] double noise_sample_rate(float sample_rate) noexcept;

struct NoiseTiltSettings {
    float tilt = pink_noise_tilt; // dB per octave
    float low = 20.0f;            // Hz
    float high = 20000.0f;        // Hz
    float pivot = 1000.0f;        // Hz, where the gain is 1

    // With b = min(0.45 × sample_rate, 20000) in binary32 (b below 1 is a
    // program fault): a tilt that is not finite takes −3.0103, else it is
    // clamped to −6 ..= 6; low, high and pivot that are not finite take
    // min(b, 20), b and min(b, 1000), else they are clamped to 1 ..= b;
    // then low and high are put in order.
    [[nodiscard]] NoiseTiltSettings sanitized(double sample_rate) const noexcept;

    // Exact comparison: a NaN is never equal.
    friend bool operator==(const NoiseTiltSettings&, const NoiseTiltSettings&) = default;
};

} // namespace synth_core
