// The musical clock node's frame and restart.
#include <synth_core/synth/modular/nodes/musical_clock/musical_clock_node.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core::modular {

// Writes a musical clock's frame from the transport and three controls: the phase, a gate, the
// sine and cosine of the phase, the tempo in beats per second and a running flag. The phase comes
// from state_, which also keeps the last phase between frames. copy_from takes over the whole
// state of a twin, while restart clears the cache flag and the last phase but keeps the quadrature
// flag.
void MusicalClockNode::process(const TransportClock& transport, std::span<const float> controls,
                               std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(controls.size() >= control_count, "a musical clock has its three controls");
    LUTMORA_INVARIANT(outputs.size() >= output_count, "a musical clock has its six outputs");
    const double phase = MusicalClock::phase(state_, transport, controls[0], controls[1]);
    state_.last_phase = phase;
    float gate = 0.0f;
    float playing = 0.0f;
    if (transport.running) {
        // The finite check comes first because clamp would let a NaN through. The gate is high
        // while the phase is below the duty: with 0.25, phase 0.2 gives 1 and phase 0.25 gives 0.
        const float duty = std::isfinite(controls[2]) ? std::clamp(controls[2], 0.0f, 1.0f) : 0.5f;
        gate = static_cast<double>(duty) > phase ? 1.0f : 0.0f;
        playing = 1.0f;
    }
    outputs[0] = static_cast<float>(phase);
    outputs[1] = gate;
    outputs[4] = static_cast<float>(transport.tempo_bpm / 60.0);
    outputs[5] = playing;
    // Without quadrature, outputs 2 and 3 are not written and keep what the caller had there.
    if (state_.quadrature) {
        const double angle = 2.0 * std::numbers::pi * phase;
        outputs[2] = static_cast<float>(std::sin(angle));
        outputs[3] = static_cast<float>(std::cos(angle));
    }
}

void MusicalClockNode::copy_from(const MusicalClockNode& other) noexcept {
    LUTMORA_INVARIANT(other.state_.quadrature == state_.quadrature,
                      "checkpoint twins of a musical clock share its quadrature flag");
    state_ = other.state_;
}

void MusicalClockNode::restart() noexcept {
    state_.cache_valid = 0;
    state_.last_phase = 0.0;
}

} // namespace synth_core::modular
