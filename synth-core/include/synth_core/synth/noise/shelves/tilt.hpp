// The tilt shelves: white noise coloured by a cascade of 1 to 32 first-order
// shelving sections, each the bilinear transform of l (s + g) / (s + f)
// with its pole f spread geometrically over the prewarped range (four
// octaves beyond it on both sides), its zero g = m f and l making the gain 1
// at the pivot. Cheaper than the retuned bank; its slope bends where the
// bilinear transform compresses frequencies towards Nyquist.
#pragma once

#include <synth_core/synth/noise/spectrum/geometry.hpp>
#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core {

// One shelf: y = b0 x + state; state = b1 x − a1 y.
struct TiltSection {
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double state = 0.0;

    friend bool operator==(const TiltSection&, const TiltSection&) = default;
};

class TiltShelves {
public:
    // The rate by noise_sample_rate, the settings sanitized for it, the
    // count 0 → 1 and at most 32, the bilinear geometry, every section
    // cleared, then the coefficients.
    TiltShelves(std::uint8_t count, const NoiseTiltSettings& settings, float sample_rate) noexcept;

    // Brings the sections to the new settings (sanitized for the stored
    // rate): nothing when they equal the stored ones; the geometry again
    // when low or high changed; the coefficients otherwise. States are kept.
    void update(const NoiseTiltSettings& settings) noexcept;

    // One sample: a non-finite input is 0, else it is clamped to ±1e6; a
    // non-finite result clears every state and gives 0, a finite one is
    // clamped to ±1e6.
    [[nodiscard]] float process(float input) noexcept;

    // Clears every used section's state.
    void reset() noexcept;

    // b0, b1 and a1 of every used section from the poles and settings:
    // m = exp(tilt / −6.0206 × log ratio), w = 2 fs tan(π pivot / fs),
    // h = 2 fs; for a pole f and g = m f, l = sqrt((f² + w²) / (g² + w²)),
    // b0 = (g + h) l / (f + h), b1 = (g − h) l / (f + h),
    // a1 = (f − h) / (f + h).
    void compute_coefficients() noexcept;

    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::size_t count() const noexcept { return count_; }
    [[nodiscard]] const NoiseTiltSettings& settings() const noexcept { return settings_; }
    // The poles (prewarped, rad/s) and their log ratio.
    [[nodiscard]] const SpectrumGeometry& geometry() const noexcept { return geometry_; }
    [[nodiscard]] const std::array<TiltSection, most_noise_sections>& sections() const noexcept {
        return sections_;
    }

private:
    std::array<TiltSection, most_noise_sections> sections_{};
    NoiseTiltSettings settings_;
    double sample_rate_ = 48000.0;
    std::size_t count_ = 1;
    SpectrumGeometry geometry_;
};

} // namespace synth_core
