// The physical-Hz noise spectrum: white noise coloured by a cascade of up to
// 32 second-order sections whose poles sit geometrically across the range
// (five octaves beyond it on both sides, in Hz) and whose zeros sit the
// ratio m above them, so that the cascade's slope follows the tilt in dB per
// octave right up to the top of the range, with unity gain at the pivot.
//
// The coefficients come from the closed forms of the retuning kernels, run
// by the form the processor offers (chosen once, at construction). A retune
// redoes only what changed: the pole prototypes only when the range moved,
// nothing when the sanitized settings are unchanged. The bank has fixed
// capacity and never allocates.
#pragma once

#include <synth_core/synth/noise/coefficients/retuner.hpp>
#include <synth_core/synth/noise/spectrum/geometry.hpp>
#include <synth_core/synth/noise/spectrum/tilt_settings.hpp>

#include <cstddef>
#include <cstdint>

namespace synth_core {

class RetunedNoiseBank {
public:
    // The rate by noise_sample_rate; `law` sanitized for it; the requested
    // count 0 becomes 1, above 32 becomes 32; the physical geometry, the
    // kernel for that count, every state 0, then the coefficients.
    RetunedNoiseBank(std::uint8_t requested_sections, const NoiseTiltSettings& law,
                     float sample_rate) noexcept;

    // Follows a changed law (sanitized for the stored rate): nothing when
    // it equals the stored one exactly; the geometry and the pole
    // prototypes again when low or high moved; the coefficients always. The
    // section states are kept.
    void retune(const NoiseTiltSettings& law) noexcept;

    // One sample through the cascade: a non-finite input is 0, else it is
    // clamped to ±1e6; transposed direct form II per section. A non-finite
    // result clears every state and gives 0; a finite one is clamped to
    // ±1e6.
    [[nodiscard]] float process(float input) noexcept;

    // Clears every section's states.
    void reset() noexcept;

    // Takes `source`'s rate, count, law, geometry, prototypes and sections
    // (coefficients and states); the kernel stays this bank's own.
    void copy_checkpoint_from(const RetunedNoiseBank& source) noexcept;

    [[nodiscard]] NoiseKernel kernel() const noexcept { return kernel_; }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::size_t section_count() const noexcept { return sections_used_; }
    [[nodiscard]] const NoiseTiltSettings& law() const noexcept { return law_; }
    [[nodiscard]] const SpectrumGeometry& geometry() const noexcept { return geometry_; }
    [[nodiscard]] const SectionPrototypes& prototypes() const noexcept { return prototypes_; }
    [[nodiscard]] const NoiseSections& sections() const noexcept { return sections_; }

private:
    // m = exp(tilt / −6.020599913279624 × log_step), x = sin²(π pivot / fs),
    // and the kernel over the used sections.
    void run_kernel(bool poles_changed) noexcept;

    NoiseKernel kernel_ = NoiseKernel::Scalar;
    double sample_rate_ = 48000.0;
    std::size_t sections_used_ = 1;
    NoiseTiltSettings law_;
    SpectrumGeometry geometry_;
    SectionPrototypes prototypes_{};
    NoiseSections sections_{};
};

} // namespace synth_core
