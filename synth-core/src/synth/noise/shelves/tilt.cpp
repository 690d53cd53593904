// The tilt shelves: construction, coefficients, update and the cascade.
#include <synth_core/synth/noise/shelves/tilt.hpp>

#include "synth/noise/spectrum/tilt_law.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {

// Filters noise through a cascade of first-order shelves whose zeros and poles, spaced evenly in
// log frequency, together give the wanted tilt with magnitude 1 at the pivot. The geometry is
// built from the count, the sanitized settings and the rate, so those three members must be
// initialized before it. Coefficients follow from geometry, tilt and pivot; update recomputes what
// a change affects and leaves the filter states alone, so the sound carries on.
TiltShelves::TiltShelves(std::uint8_t count, const NoiseTiltSettings& settings,
                         float sample_rate) noexcept
    : settings_(settings.sanitized(noise_sample_rate(sample_rate))),
      sample_rate_(noise_sample_rate(sample_rate)),
      count_(std::clamp<std::size_t>(count, 1, most_noise_sections)),
      geometry_(SpectrumGeometry::bilinear(count_, settings_, sample_rate_)) {
    compute_coefficients();
}

// Maps (s + g)/(s + f) to the sampled domain with h = 2 × rate. The pivot is warped by the same
// tangent, so the factor l makes the magnitude 1 exactly where the pivot lands. With m = 1, g
// equals f, l is 1, b0 is 1 and b1 equals a1, so the section passes its input.
void TiltShelves::compute_coefficients() noexcept {
    const double m = tilt_law::zero_ratio(settings_.tilt, geometry_.log_step);
    const double w =
        2.0 * sample_rate_ *
        std::tan(std::numbers::pi * static_cast<double>(settings_.pivot) / sample_rate_);
    const double h = 2.0 * sample_rate_;
    for (std::size_t i = 0; i < count_; ++i) {
        const double f = geometry_.frequencies[i];
        const double g = m * f;
        const double l = std::sqrt((f * f + w * w) / (g * g + w * w));
        TiltSection& section = sections_[i];
        section.b0 = (g + h) * l / (f + h);
        section.b1 = (g - h) * l / (f + h);
        section.a1 = (f - h) / (f + h);
    }
}

void TiltShelves::update(const NoiseTiltSettings& settings) noexcept {
    const NoiseTiltSettings next = settings.sanitized(sample_rate_);
    if (next == settings_) {
        return;
    }
    // The section frequencies depend on the low and high edges only, so a new tilt or pivot keeps
    // them.
    const bool moved = next.low != settings_.low || next.high != settings_.high;
    settings_ = next;
    if (moved) {
        geometry_ = SpectrumGeometry::bilinear(count_, settings_, sample_rate_);
    }
    compute_coefficients();
}

float TiltShelves::process(float input) noexcept {
    double x = tilt_law::read_input(input);
    for (std::size_t i = 0; i < count_; ++i) {
        TiltSection& s = sections_[i];
        const double y = s.b0 * x + s.state;
        s.state = s.b1 * x - s.a1 * y;
        x = y;
    }
    // A NaN or infinity would otherwise circulate in the states and spoil the samples after it.
    if (!std::isfinite(x)) {
        reset();
        return 0.0f;
    }
    return static_cast<float>(std::clamp(x, -noise_sample_reach, noise_sample_reach));
}

void TiltShelves::reset() noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        sections_[i].state = 0.0;
    }
}

} // namespace synth_core
