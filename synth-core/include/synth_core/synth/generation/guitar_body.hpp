// The resonant body of a guitar: three body resonances added to the dry
// string, then band-limited.
//
// y = lowpass(highpass(mix × r + 0.72 x)), with r the sum of three bandpass
// resonators (110, 205 and 435 Hz divided by the body scale; Q 6.5, 8.5 and
// 7) each scaled to a peak gain of 0.54, 0.30 and 0.18. The highpass (48 Hz,
// Q 0.7) removes rumble below the lowest string; the lowpass (min(0.32 × rate,
// 8500) Hz, Q 0.7) takes the edge off the excitation noise. Trapezoidal
// state-variable filters keep the resonators stable and in tune however the
// body scale moves.
#pragma once

#include <filter_core/svf.hpp>

#include <array>

namespace synth_core {

class GuitarBody {
public:
    // The five filters for a sample rate (non-finite → 48000, raised to
    // 8000) and a body scale (the resonance frequencies are divided by it).
    // Cutoffs are limited to 20 Hz … 0.45 × rate, and a scale that makes a
    // cutoff non-finite (0) leaves that resonator at 1000 Hz; callers pass
    // the sanitized scale of a GuitarConfig (0.7 to 1.4).
    [[nodiscard]] static GuitarBody configure(float sample_rate, float body_scale) noexcept;

    // Sets the three resonators' cutoff and Q again for a new body scale; the
    // highpass, the lowpass and every filter state stay.
    void set_scale(float body_scale) noexcept;

    // One sample through the body with `mix` of the resonances.
    [[nodiscard]] float process(float x, float mix) noexcept;

    // Every filter's two integrator states to zero.
    void clear() noexcept;

    // Resonators 0 to 2, then the highpass (3) and the lowpass (4).
    [[nodiscard]] const filter_core::Svf32& filter(std::size_t index) const noexcept {
        return filters_[index];
    }

private:
    explicit GuitarBody(float sample_rate) noexcept;

    std::array<filter_core::Svf32, 5> filters_;
};

} // namespace synth_core
