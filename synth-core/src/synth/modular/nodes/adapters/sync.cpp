// The sync oscillator node's sample.
#include <synth_core/synth/modular/nodes/adapters/sync.hpp>

#include <base_core/invariant.hpp>

#include <array>

namespace synth_core::modular {
namespace sync_oscillator_detail {

// Produces one sample of a synced oscillator pair. The front end turns inputs and controls into a
// frame of arguments, the law steps both phases from it, and the results are spread over the
// outputs. Both start phases are read through one bounds-checked helper, at construction and at
// every restart.
[[nodiscard]] double sync_start_phase(std::span<const float> controls, std::size_t row) noexcept {
    LUTMORA_INVARIANT(row < controls.size(), "a synced oscillator has its note start phases");
    return static_cast<double>(controls[row]);
}

} // namespace sync_oscillator_detail

using namespace sync_oscillator_detail;

SyncOscillatorNode::SyncOscillatorNode(OscillatorShape shape, sync::SyncFilter filter,
                                       bool sync_connected, std::span<const float> controls,
                                       float sample_rate) noexcept
    : law_(filter, sample_rate, sync_start_phase(controls, SyncFrontEnd::first_phase_control),
           sync_start_phase(controls, SyncFrontEnd::second_phase_control)),
      shape_(shape), front_(sync_connected) {}

void SyncOscillatorNode::set_phases(std::span<const float> controls) noexcept {
    law_.set_phases(sync_start_phase(controls, SyncFrontEnd::first_phase_control),
                    sync_start_phase(controls, SyncFrontEnd::second_phase_control));
}

void SyncOscillatorNode::note_restart(std::span<const float> controls) noexcept {
    // Sets the phases at once and tells the front end as well, so both halves of the state learn
    // of the restart.
    set_phases(controls);
    front_.note_restart();
}

void SyncOscillatorNode::copy_from(const SyncOscillatorNode& other) noexcept {
    law_.copy_from(other.law_);
    shape_ = other.shape_;
    front_ = other.front_;
}

void SyncOscillatorNode::process(std::span<const float> inputs, std::span<const float> controls,
                                 std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(outputs.size() >= output_count, "a sync oscillator has its nine outputs");
    SyncFrontEnd::Frame frame = front_.read(inputs, controls);
    // The phases are set before the law steps, so the restarted sample itself begins at them.
    if (frame.restart) {
        set_phases(controls);
    }
    // The main oscillator is the master, the following one is heard.
    frame.arguments.master_frequency = frame.first;
    frame.arguments.follower_frequency = frame.second;
    const sync::SyncStep<1> step =
        law_.step(std::array<OscillatorShape, 1>{shape_}, frame.arguments);
    // The level scales this output alone; the naive value next to it goes out unscaled.
    outputs[0] = static_cast<float>(step.values[0] *
                                    static_cast<double>(controls[SyncFrontEnd::level_control]));
    outputs[1] = static_cast<float>(step.naive[0]);
    // Publishing writes seven values from the start of the span it is given, so here they land on
    // outputs 2 to 8.
    SyncFrontEnd::publish(step.motion, outputs.subspan(2));
}

} // namespace synth_core::modular
