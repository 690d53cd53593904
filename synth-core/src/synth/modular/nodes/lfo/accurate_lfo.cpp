// One sample of the accurate LFO.
#include <synth_core/synth/modular/nodes/lfo/accurate_lfo.hpp>

#include <cmath>
#include <numbers>

namespace synth_core::modular {

// Returns the wave at the phase held before advancing, and a zero rate leaves the phase still; at
// phase 0.25 the sine gives 1, the triangle 0.
float AccurateLfo::sample() noexcept {
    const double at =
        rate == 0.0f ? phase.phase() : phase.advance(static_cast<double>(rate), 1.0).phase_before;
    const double value = shape == LfoShape::Triangle ? 1.0 - 4.0 * std::fabs(at - 0.5)
                                                     : std::sin(2.0 * std::numbers::pi * at);
    return static_cast<float>(value);
}

} // namespace synth_core::modular
