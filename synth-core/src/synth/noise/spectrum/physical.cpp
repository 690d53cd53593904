// The retuned noise bank: construction, retuning, the per-sample cascade.
#include <synth_core/synth/noise/spectrum/physical.hpp>

#include "synth/noise/spectrum/tilt_law.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {

// Filters noise through a cascade of second-order sections whose coefficients a selected kernel
// computes. Construction fixes the rate, the section count and the kernel, then computes
// everything once. Later retunes rebuild the geometry only when an edge moved and rerun the kernel
// over the sections, while the filter memory is kept. The sample loop reads only the finished
// coefficients.
RetunedNoiseBank::RetunedNoiseBank(std::uint8_t requested_sections, const NoiseTiltSettings& law,
                                   float sample_rate) noexcept
    : sample_rate_(noise_sample_rate(sample_rate)),
      sections_used_(std::clamp<std::size_t>(requested_sections, 1, most_noise_sections)),
      law_(law.sanitized(sample_rate_)),
      geometry_(SpectrumGeometry::physical(sections_used_, law_)) {
    kernel_ = noise_kernel::select(sections_used_);
    // No prototypes are stored yet, so the first run has to compute them.
    run_kernel(true);
}

void RetunedNoiseBank::retune(const NoiseTiltSettings& law) noexcept {
    const NoiseTiltSettings next = law.sanitized(sample_rate_);
    if (next == law_) {
        return;
    }
    const bool moved = next.low != law_.low || next.high != law_.high;
    law_ = next;
    if (moved) {
        geometry_ = SpectrumGeometry::physical(sections_used_, law_);
    }
    // Passing false promises the kernel that the stored prototypes still belong to the present
    // frequencies, which holds because only moved edges change the geometry.
    run_kernel(moved);
}

void RetunedNoiseBank::run_kernel(bool poles_changed) noexcept {
    // The squared sine of π × pivot / rate is the x at which the kernels set each section's
    // magnitude to 1.
    const double unity =
        std::sin(std::numbers::pi * static_cast<double>(law_.pivot) / sample_rate_);
    const RetuneRequest request{
        geometry_.frequencies, sample_rate_,   tilt_law::zero_ratio(law_.tilt, geometry_.log_step),
        unity * unity,         sections_used_, poles_changed,
    };
    noise_retune::run(kernel_, request, prototypes_, sections_);
}

float RetunedNoiseBank::process(float input) noexcept {
    double v = tilt_law::read_input(input);
    for (std::size_t i = 0; i < sections_used_; ++i) {
        NoiseSection& s = sections_[i];
        const double y = s.b0 * v + s.s1;
        // s1 must take the old s2 before the next line overwrites it.
        s.s1 = s.b1 * v - s.a1 * y + s.s2;
        s.s2 = s.b2 * v - s.a2 * y;
        v = y;
    }
    // Clearing the memory keeps one non-finite result from feeding back into later samples.
    if (!std::isfinite(v)) {
        reset();
        return 0.0f;
    }
    return static_cast<float>(std::clamp(v, -noise_sample_reach, noise_sample_reach));
}

void RetunedNoiseBank::reset() noexcept {
    for (std::size_t i = 0; i < sections_used_; ++i) {
        sections_[i].s1 = 0.0;
        sections_[i].s2 = 0.0;
    }
}

// Takes over settings, coefficients and filter memory, but keeps the kernel selected for this
// bank.
void RetunedNoiseBank::copy_checkpoint_from(const RetunedNoiseBank& source) noexcept {
    const NoiseKernel own = kernel_;
    *this = source;
    kernel_ = own;
}

} // namespace synth_core
