// Building an oscillator node's state for its numerics law.
#include <synth_core/synth/modular/nodes/oscillator/oscillator_node.hpp>

#include <cmath>

namespace synth_core::modular {
namespace {

[[nodiscard]] float oscillator_node_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate) && sample_rate > OscillatorNode::lowest_rate
               ? sample_rate
               : OscillatorNode::lowest_rate;
}

// The binary32 start phase in 0 … 1: not finite gives 0, reduced modulo 1,
// a negative one wrapped up, and 1 (a tiny negative wrapped up) gives 0.
[[nodiscard]] float start_phase32(float phase) noexcept {
    if (!std::isfinite(phase)) {
        return 0.0f;
    }
    float p = std::fmod(phase, 1.0f);
    if (p < 0.0f) {
        p += 1.0f;
    }
    return p >= 1.0f ? 0.0f : p;
}

// The phase at `start`, the triangle integrator at the triangle's value
// there.
void seat_phase(BlepOscillator& oscillator, float start) noexcept {
    oscillator.phase = start_phase32(start);
    oscillator.triangle_state = 1.0f - 4.0f * std::fabs(oscillator.phase - 0.5f);
}

// Law 3 takes the phase in its own precision, the others rounded to
// binary32.
void seat_phase(PreciseBlepOscillator& oscillator, OscillatorNumerics numerics,
                ParameterValue start) noexcept {
    if (numerics == OscillatorNumerics::Binary64Precision) {
        oscillator.set_phase(start.widened());
    } else {
        oscillator.set_phase_binary32(static_cast<float>(start.widened()));
    }
}

[[nodiscard]] BlepOscillator legacy_oscillator(OscillatorShape shape, float rate,
                                               float start) noexcept {
    // The constructor's 440 Hz placeholder gives the increment
    // min(0.45 × rate, 440) / rate and the leak 1 − max(1 / (0.15 × rate),
    // increment / 4).
    BlepOscillator oscillator(rate);
    oscillator.shape = shape;
    oscillator.pulse_width = 0.5f;
    seat_phase(oscillator, start);
    return oscillator;
}

[[nodiscard]] PreciseBlepOscillator precise_oscillator(OscillatorShape shape, float rate,
                                                       OscillatorNumerics numerics,
                                                       ParameterValue start) noexcept {
    PreciseBlepOscillator oscillator(static_cast<double>(rate));
    oscillator.pulse_width = 0.5;
    oscillator.set_shape(shape);
    seat_phase(oscillator, numerics, start);
    return oscillator;
}

} // namespace

void OscillatorNode::restart(ParameterValue phase) noexcept {
    if (auto* legacy = std::get_if<BlepOscillator>(&oscillator_)) {
        seat_phase(*legacy, static_cast<float>(phase.widened()));
        return;
    }
    seat_phase(std::get<PreciseBlepOscillator>(oscillator_), numerics_, phase);
}

OscillatorNode::OscillatorNode(OscillatorShape shape, OscillatorNumerics numerics,
                               float sample_rate, ParameterValue start_phase) noexcept
    : numerics_(numerics), tuning_(TuningCache{}),
      oscillator_(std::in_place_type<BlepOscillator>, lowest_rate) {
    const float rate = oscillator_node_rate(sample_rate);
    switch (numerics) {
    case OscillatorNumerics::LegacyPhase:
        oscillator_ = legacy_oscillator(shape, rate, static_cast<float>(start_phase.widened()));
        return;
    case OscillatorNumerics::AccuratePhase:
        oscillator_ = precise_oscillator(shape, rate, numerics, start_phase);
        return;
    case OscillatorNumerics::Binary64Tuning:
    case OscillatorNumerics::Binary64Precision:
        tuning_ = Binary64TuningCache{};
        oscillator_ = precise_oscillator(shape, rate, numerics, start_phase);
        return;
    }
}

} // namespace synth_core::modular
