// The binary32 oscillator's frequency law.
#include <synth_core/synth/oscillator/blep_oscillator.hpp>

#include "synth/oscillator/frequency_law.hpp"

namespace synth_core {

// Turns a frequency in Hz into a phase increment per sample and the triangle's leak factor; both
// depend on the rate, which must be set first.
BlepOscillator::BlepOscillator(float rate) noexcept : sample_rate(rate) {
    set_frequency(detail::oscillator_default_hz<float>);
}

void BlepOscillator::set_frequency(float frequency) noexcept {
    increment =
        detail::oscillator_frequency(frequency, detail::oscillator_frequency_limit(sample_rate)) /
        sample_rate;
    leak = 1.0f - detail::triangle_leak_loss(increment, sample_rate);
}

} // namespace synth_core
