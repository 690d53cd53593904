// The unison node's control records and frame.
#include <synth_core/synth/modular/nodes/adapters/unison.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Drives a bank of unison voices from a flat control table: head values first, then one fixed-size
// record per voice. Construction and restart_phases set the bank's phases, while process rereads
// the table on each call, adds the input modulation to the head and renders one frame. Pitch comes
// from the tuning law, whose cache in tuning_ is carried along with the bank when state is copied.
UnisonNode::UnisonNode(std::size_t count, OscillatorShape shape, std::span<const float> controls,
                       double rate)
    : bank_(shape, count, rate) {
    const VoiceRecords voices = voice_controls(controls);
    bank_.restart_phases(head_controls(controls).sanitized(), voices);
}

UnisonControls UnisonNode::head_controls(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= head_size, "a unison node has its head controls");
    // The order follows the record's fields, not the table, so a reordered field or control slot
    // must be changed here too.
    return UnisonControls{controls[7], controls[8], controls[10], controls[3],
                          controls[4], controls[5], controls[9]};
}

UnisonNode::VoiceRecords UnisonNode::voice_controls(std::span<const float> controls) noexcept {
    VoiceRecords records{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = head_size + controls_per_voice * i;
        // Stops at the first record that does not fit whole; it and the later ones keep their
        // defaults.
        if (at + controls_per_voice > controls.size()) {
            break;
        }
        records[i] = UnisonVoiceControls{controls[at],     controls[at + 1], controls[at + 2],
                                         controls[at + 3], controls[at + 4], controls[at + 5]}
                         .sanitized();
    }
    return records;
}

void UnisonNode::process(std::span<const float> inputs, std::span<const float> controls,
                         std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= UnisonNode::input_count, "a unison node has its six inputs");
    const std::size_t n = bank_.count();
    LUTMORA_INVARIANT(outputs.size() >= 2 + n, "a unison node has its 2 + n outputs");
    const std::array<float, 3> tuning_inputs{inputs[0], inputs[1], 0.0f};
    const float f0 = TuningLaw::apply(tuning_, tuning_inputs, controls);
    UnisonControls head = head_controls(controls);
    // Modulation is added before sanitized() runs, so the bank receives the sanitized sum rather
    // than a raw one.
    head.detune_cents += inputs[4];
    head.spread += inputs[5];
    const VoiceRecords voices = voice_controls(controls);
    const UnisonFrame frame = bank_.render(head.sanitized(), voices, f0, inputs[2], inputs[3]);
    outputs[0] = frame.left;
    outputs[1] = frame.right;
    for (std::size_t i = 0; i < n; ++i) {
        outputs[2 + i] = frame.voices[i];
    }
}

void UnisonNode::restart_phases(std::span<const float> controls) noexcept {
    const UnisonControls given = head_controls(controls);
    // Only the phase fields are taken over; the others stay at their defaults.
    UnisonControls head{};
    head.start_phase = given.start_phase;
    head.phase_span = given.phase_span;
    VoiceRecords voices{};
    for (std::size_t i = 0; i < voices.size(); ++i) {
        // Slot 4 of a voice record holds its phase offset, the same slot voice_controls reads as
        // controls[at + 4].
        const std::size_t at = head_size + controls_per_voice * i + 4;
        if (at < controls.size()) {
            voices[i].phase_offset = controls[at];
            voices[i] = voices[i].sanitized();
        }
    }
    bank_.restart_phases(head.sanitized(), voices);
}

void UnisonNode::note_start(std::span<const float> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= head_size, "a unison node has its head controls");
    // The control acts as a switch: 0.5 and above restarts the phases, while below that they run
    // on across notes.
    if (controls[restart_control] >= 0.5f) {
        restart_phases(controls);
    }
}

void UnisonNode::copy_state_from(const UnisonNode& other) noexcept {
    tuning_ = other.tuning_;
    bank_.copy_state_from(other.bank_);
}

} // namespace synth_core::modular
