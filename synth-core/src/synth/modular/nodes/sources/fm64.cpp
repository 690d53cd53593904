// The binary64 FM operator's two phase-source laws.
#include <synth_core/synth/modular/nodes/sources/fm64.hpp>

#include <synth_core/synth/modular/nodes/sources/source.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <numbers>

namespace synth_core::modular {

// Renders an FM operator in double precision under one of two phase laws. The law is settled at
// construction by what phase_ holds, a plain accumulator or a reconstructor on the heap, and the
// later methods branch on that alone. Both process overloads lead to the same sample routine,
// which works out frequency, modulation and level and then either takes a sine directly or hands
// them to the reconstructor. The reconstructed law needs prepared tables, and a checkpoint copy
// needs two nodes of the same law.
NativeFmNode::NativeFmNode(PhaseSourceLaw law,
                           const phase_reconstruction::PhaseTablesHandle* tables,
                           double start_phase, float sample_rate)
    : phase_(phase_reconstruction::PhaseAccumulator(start_phase)),
      sample_rate_(operator_rate(sample_rate)) {
    LUTMORA_INVARIANT(law != PhaseSourceLaw::Moment20,
                      "internal error: entered unreachable code: native FM does not grant "
                      "Moment20");
    if (law == PhaseSourceLaw::Reconstructed20) {
        LUTMORA_INVARIANT(tables != nullptr, "prepared native FM reconstruction plan");
        phase_ = std::make_unique<phase_reconstruction::PhaseReconstructor>(
            tables->clone(), sample_rate_, start_phase);
    }
}

// Control is float or double, and controls are widened before they are multiplied, so both
// overloads calculate in double.
template <typename Control>
double NativeFmNode::sample(std::span<const double> inputs,
                            std::span<const Control> controls) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= SourceNode::input_count &&
                          controls.size() >= SourceNode::control_count,
                      "an FM operator has its four inputs and seven controls");
    const double f = operator_frequency(Binary64Tuning::frequency(tuning_, inputs, controls),
                                        static_cast<double>(sample_rate_));
    const double modulation = inputs[3] * static_cast<double>(controls[4]);
    const auto level = static_cast<double>(controls[3]);
    if (auto* phase = std::get_if<phase_reconstruction::PhaseAccumulator>(&phase_)) {
        // The sine uses the phase that advance_hz returns. Phase counts in cycles and modulation
        // in radians, which is why only the phase is scaled by 2 pi: a phase of 0.25 without
        // modulation gives sin(pi / 2) = 1, times the level.
        const double start = phase->advance_hz(f, sample_rate_);
        return level * std::sin(2.0 * std::numbers::pi * start + modulation);
    }
    return std::get<std::unique_ptr<phase_reconstruction::PhaseReconstructor>>(phase_)
        ->render_binary64(
            {.frequency = f, .modulation = modulation, .amplitude = level, .position = 0.0});
}

double NativeFmNode::process(std::span<const double> inputs,
                             std::span<const double> controls) noexcept {
    return sample(inputs, controls);
}

double NativeFmNode::process(std::span<const double> inputs,
                             std::span<const float> controls) noexcept {
    return sample(inputs, controls);
}

// Restarts the oscillator at a given phase. The tuning cache and sample rate are left alone, as
// neither depends on phase.
void NativeFmNode::set_phase(double phase) noexcept {
    if (auto* accumulator = std::get_if<phase_reconstruction::PhaseAccumulator>(&phase_)) {
        *accumulator = phase_reconstruction::PhaseAccumulator(phase);
        return;
    }
    // The reconstructor is reset in place and not replaced, so a restart keeps the tables it was
    // built with.
    std::get<std::unique_ptr<phase_reconstruction::PhaseReconstructor>>(phase_)->reset(phase);
}

double NativeFmNode::phase() const noexcept {
    if (const auto* accumulator = std::get_if<phase_reconstruction::PhaseAccumulator>(&phase_)) {
        return accumulator->phase();
    }
    return std::get<std::unique_ptr<phase_reconstruction::PhaseReconstructor>>(phase_)->phase();
}

// Takes over another node's running state. The laws must agree, because the last branch writes
// into a reconstructor this node already has to own.
void NativeFmNode::copy_from(const NativeFmNode& other) noexcept {
    LUTMORA_INVARIANT(law() == other.law(),
                      "internal error: entered unreachable code: checkpoint construction law");
    tuning_ = other.tuning_;
    sample_rate_ = other.sample_rate_;
    if (const auto* accumulator =
            std::get_if<phase_reconstruction::PhaseAccumulator>(&other.phase_)) {
        phase_ = *accumulator;
        return;
    }
    // State is stored into the existing object, so the two nodes do not end up sharing one
    // reconstructor. Anything that influences its later output has to be part of this list, or a
    // restored node would drift from its source.
    const auto& source =
        *std::get<std::unique_ptr<phase_reconstruction::PhaseReconstructor>>(other.phase_);
    std::get<std::unique_ptr<phase_reconstruction::PhaseReconstructor>>(phase_)->store(
        source.accumulator(), source.history(), source.primed(), source.decimator().state());
}

} // namespace synth_core::modular
