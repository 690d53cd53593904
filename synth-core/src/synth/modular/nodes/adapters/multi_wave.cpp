// The multi-wave oscillator node's sample.
#include <synth_core/synth/modular/nodes/adapters/multi_wave.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {
namespace multi_wave_detail {

// The order fixes which waveform lands on outputs 0 to 3 in process().
constexpr std::array<OscillatorShape, 4> multi_wave_shapes{
    OscillatorShape::Sine, OscillatorShape::Saw, OscillatorShape::Pulse, OscillatorShape::Triangle};

[[nodiscard]] double start_phase(std::span<const float> controls, std::size_t row) noexcept {
    LUTMORA_INVARIANT(row < controls.size(), "a synced oscillator has its note start phases");
    return static_cast<double>(controls[row]);
}

} // namespace multi_wave_detail

using namespace multi_wave_detail;

// The second phase is passed before the first, matching process(), where the second oscillator is
// the master and the first the follower. Swapping the two would start each with the other's phase.
MultiWaveNode::MultiWaveNode(sync::SyncFilter filter, bool sync_connected,
                             std::span<const float> controls, float sample_rate) noexcept
    : law_(filter, sample_rate, start_phase(controls, SyncFrontEnd::second_phase_control),
           start_phase(controls, SyncFrontEnd::first_phase_control)),
      front_(sync_connected) {}

void MultiWaveNode::set_phases(std::span<const float> controls) noexcept {
    law_.set_phases(start_phase(controls, SyncFrontEnd::second_phase_control),
                    start_phase(controls, SyncFrontEnd::first_phase_control));
}

// Puts both oscillators at the start phases in the current controls, then lets the front end
// restart its own state.
void MultiWaveNode::note_restart(std::span<const float> controls) noexcept {
    set_phases(controls);
    front_.note_restart();
}

void MultiWaveNode::copy_from(const MultiWaveNode& other) noexcept {
    law_.copy_from(other.law_);
    front_ = other.front_;
    naive_ = other.naive_;
}

// The front end turns inputs and controls into a frame of frequencies and step arguments, the law
// advances once, and the results go to the outputs.
void MultiWaveNode::process(std::span<const float> inputs, std::span<const float> controls,
                            std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(outputs.size() >= output_count,
                      "a multi-wave oscillator has its eleven outputs");
    SyncFrontEnd::Frame frame = front_.read(inputs, controls);
    // The phases must be set before the step below, so that the frame carrying the restart is
    // already computed from the start phases.
    if (frame.restart) {
        set_phases(controls);
    }
    // The sync clock is the master, the audible oscillator the follower.
    frame.arguments.master_frequency = frame.second;
    frame.arguments.follower_frequency = frame.first;
    const sync::SyncStep<4> step = law_.step(multi_wave_shapes, frame.arguments);
    // Kept as node state and carried along by copy_from(); it isn't written to the outputs here.
    naive_ = step.naive;
    // The level scales the four waveforms only. The motion published from output 4 onwards is
    // passed on without it.
    const double level = static_cast<double>(controls[SyncFrontEnd::level_control]);
    for (std::size_t i = 0; i < 4; ++i) {
        outputs[i] = static_cast<float>(step.values[i] * level);
    }
    SyncFrontEnd::publish(step.motion, outputs.subspan(4));
}

} // namespace synth_core::modular
