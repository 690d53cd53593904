// Where the sections of a coloured-noise cascade sit: n frequencies spaced
// evenly in log frequency over the approximation range and a margin beyond
// it, each the geometric middle of its band.
//
// A cascade of n sections, each a pole at f_i and a zero at m × f_i with
// m = exp(tilt / −6.0206 × log_step), tilts the spectrum by `tilt` dB per
// octave on average wherever the sections are dense: each section falls by
// 6.0206 dB per octave (first order) between its pole and zero, and the
// zeros sit a fixed fraction of a band above the poles. The margin (five
// octaves in Hz for the physical form, four octaves of prewarped frequency
// for the bilinear one) keeps the edges of the cascade, where the slope
// fades, outside the range.
#pragma once

#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <array>
#include <cstddef>

namespace synth_core {

// The most sections a noise cascade holds.
inline constexpr std::size_t most_noise_sections = 32;

struct SpectrumGeometry {
    // The first n used (Hz for the physical form, prewarped analog
    // frequencies in rad/s for the bilinear form), the rest 0.
    std::array<double, most_noise_sections> frequencies{};
    // The natural-log spacing between neighbouring sections.
    double log_step = 0.0;

    // lo = low / 32, log_step = ln(32 × high / lo) / n; frequency i =
    // lo × exp(log_step / 2) × exp(log_step)^i, by repeated multiplication.
    // n must be 1 ..= 32 (a program fault otherwise).
    [[nodiscard]] static SpectrumGeometry physical(std::size_t n,
                                                   const NoiseTiltSettings& settings) noexcept;

    // The same over the prewarped range: wlo = 2 fs tan(π low / fs) / 16,
    // whi = 2 fs tan(π high / fs) × 16, log_step = ln(whi / wlo) / n.
    [[nodiscard]] static SpectrumGeometry bilinear(std::size_t n, const NoiseTiltSettings& settings,
                                                   double sample_rate) noexcept;

    friend bool operator==(const SpectrumGeometry&, const SpectrumGeometry&) = default;
};

} // namespace synth_core
