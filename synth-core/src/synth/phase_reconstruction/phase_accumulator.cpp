// Stepping a phase in cycles and keeping it in [0, 1).
#include <synth_core/synth/phase_reconstruction/phase_accumulator.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction {

// A nonfinite phase becomes 0. fmod keeps the sign of its argument, so -0.25 leaves -0.25 and
// needs the added turn to become 0.75.
double wrap_phase(double phase) noexcept {
    const double finite = std::isfinite(phase) ? phase : 0.0;
    const double remainder = std::fmod(finite, 1.0);
    return remainder < 0.0 ? remainder + 1.0 : remainder;
}

// Returns the phase from before the step together with how the new one was brought back: 0.75 +
// 0.5 stores 0.25 and reports Once. A step that ends below zero reports Reduced, even when one
// added turn is enough.
PhaseStep PhaseAccumulator::advance(double increment) noexcept {
    const double previous = phase_;
    const double next = phase_ + increment;
    if (next >= 0.0 && next < 1.0) {
        phase_ = next;
        return {previous, PhaseWrap::Within};
    }
    if (next >= 1.0 && next < 2.0) {
        phase_ = next - 1.0;
        return {previous, PhaseWrap::Once};
    }
    if (next > -1.0 && next < 0.0) {
        phase_ = next + 1.0;
    } else {
        const double remainder = std::fmod(next, 1.0);
        phase_ = remainder < 0.0 ? remainder + 1.0 : remainder;
    }
    return {previous, PhaseWrap::Reduced};
}

// Dividing by the sample rate turns hertz into cycles per sample; the wrap kind is dropped.
double PhaseAccumulator::advance_hz(double frequency, float sample_rate) noexcept {
    return advance(frequency / static_cast<double>(sample_rate)).previous;
}

} // namespace synth_core::phase_reconstruction
