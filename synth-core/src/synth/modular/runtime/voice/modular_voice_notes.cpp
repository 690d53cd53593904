// A modular voice's note start and reset, with the restart each node state
// kind takes at a note and at a reset: one row per kind in
// `start_node_at_note` and `reset_node`. A kind that brings its state adds
// its rows there beside the state's own restart operations.
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/runtime/graph/node_state_kind.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace synth_core::modular {
namespace modular_voice_notes_detail {

// Decides what restarts when a note begins and what returns to its starting state on a full reset.
// `start_note` settles the smoothers only if nothing is still heard, then sets pitch, velocity,
// gate and envelope, and finally visits the nodes in program order. At a note, many kinds restart
// only if one of their rows asks for it, and some are left to a gate cable. A reset tests no such
// rows and also clears the signals, the carrier, the ring and the return. In both paths modulation
// or smoothing must be dealt with before a node reads its values.
constexpr float on_note_threshold = 0.5f;

// Value p of a node: the target of its smoother record p, in the record's
// precision.
[[nodiscard]] ParameterValue value_at(const NodeControls& controls, std::size_t p) noexcept {
    // A missing row is a program fault, so kinds may only ask for rows that their controls really
    // have.
    LUTMORA_INVARIANT(p < controls.size(), "a node has the row its note start reads");
    return std::visit(
        [p](const auto& records) {
            using Record = std::decay_t<decltype(records[p])>;
            // The records differ in how they expose a target, as a field or through a call, so the
            // branch is chosen at compile time for each record type. The result keeps the record's
            // precision and is not rounded to float on the way.
            if constexpr (std::is_same_v<Record, Binary32Smoother>) {
                return ParameterValue::binary32(records[p].target);
            } else if constexpr (std::is_same_v<Record, Binary64Smoother>) {
                return ParameterValue::binary64(records[p].target());
            } else {
                return ParameterValue::binary64(records[p].target);
            }
        },
        controls.smoothers.records);
}

// Treats a control row as a switch: 0.5 and above is on, 0.49 is off, and a NaN is off because the
// comparison fails. It reads the target, so a switch just turned on counts at the very next note
// even if its smoother has not arrived.
[[nodiscard]] bool on_note(const NodeControls& controls, std::size_t p) noexcept {
    return value_at(controls, p).widened() >= static_cast<double>(on_note_threshold);
}

// The first targets of a node, as binary32, for restarts that read them.
template <std::size_t N>
struct FirstTargets {
    // Entries past `count` stay 0 and are left out of the span, so a restart can tell a missing
    // row from a row set to 0.
    std::array<float, N> values{};
    std::size_t count = 0;
    [[nodiscard]] std::span<const float> span() const noexcept {
        return std::span<const float>(values).first(count);
    }
};

// Copies at most N targets and stops at the rows the node has. With N at 8 and 5 rows, the span
// holds 5 values.
template <std::size_t N>
[[nodiscard]] FirstTargets<N> first_targets(const NodeControls& controls) noexcept {
    FirstTargets<N> targets;
    targets.count = std::min(N, controls.size());
    for (std::size_t i = 0; i < targets.count; ++i) {
        targets.values[i] = controls.target(i);
    }
    return targets;
}

// Whether input `port` has no cable; a kind without the input is a
// program fault.
[[nodiscard]] bool input_unconnected(const CompiledNode& node, std::size_t port) noexcept {
    // Tested before the index is used, since the port number comes from a constant here and not
    // from the node.
    LUTMORA_INVARIANT(port < node.inputs.size(), "a node has the input its note start tests");
    return !node.inputs[port].connected();
}

// The rows a note start tests: oscillator 5 "Note start phase" and 6
// "Restart phase on note" (the additive, spectral morph and unison heads
// too); LFO 3 "Restart on note"; sample-and-hold bank 0 "Reset hold bank on
// note"; slew 3 "Reset on note"; sequential switch 5 "Reset on note";
// wavefolder 6 "Reset folding history on note"; comb resonator 8 "Clear
// resonance on note"; trigger delay 1 and control sequencer 6, their
// "Reset on note".
constexpr std::size_t oscillator_phase_row = 5;
// These row numbers must follow the order of each kind's controls. A row moved there without a
// change here would make the note start test an unrelated control.
constexpr std::size_t oscillator_restart_row = 6;
constexpr std::size_t lfo_restart_row = 3;
constexpr std::size_t hold_bank_restart_row = 0;
constexpr std::size_t slew_restart_row = 3;
constexpr std::size_t switch_restart_row = 5;
constexpr std::size_t wavefolder_restart_row = 6;
constexpr std::size_t comb_restart_row = 8;
constexpr std::size_t trigger_delay_restart_row = 1;
constexpr std::size_t sequencer_restart_row = 6;
// Taken from the node's own constant, so this row follows the node if its controls are reordered.
constexpr std::size_t partial_restart_row = AdditivePartialNode::restart_control;
constexpr std::size_t unison_restart_row = UnisonNode::restart_control;
constexpr std::size_t envelope_gate_input = 0;
// The synced oscillators' 6 "Restart … phases on note".
constexpr std::size_t synced_restart_row = SyncFrontEnd::retrigger_control;

// Breaks the build if the additive head's restart row moves away from the oscillators', which the
// comment above gives as the same row 6.
static_assert(partial_restart_row == oscillator_restart_row);

// Applies one node's note restart. Kinds fall into three groups: those that test a row, those that
// start unless a cable gates them, and those that restart at every note. A new state kind that
// should restart needs a case here, because the default leaves it running.
void start_node_at_note(NodeStorage& storage, const CompiledNode& node) noexcept {
    NodeState& state = storage.state;
    const NodeControls& controls = storage.controls;
    // These are running values. In a legato start the smoothers have not been snapped, so a value
    // may still be on its way; the cases that need the final setting use `value_at` or
    // `first_targets` instead.
    const std::span<const float> values = controls.binary32;
    // The envelopes and generators a cable gates are left to that cable.
    const bool exempt = node.note_start_exempt;
    switch (node_state_kind(state.kind())) {
    case NodeStateKind::Oscillator:
        if (on_note(controls, oscillator_restart_row)) {
            // The phase is handed over in the record's own precision, while the sources below take
            // it widened to double.
            state.as<StorageKind::Oscillator>().restart(value_at(controls, oscillator_phase_row));
        }
        return;
    case NodeStateKind::SyncOscillator:
        if (on_note(controls, synced_restart_row)) {
            // The front end gets the targets of its fixed rows only, so further rows of the node
            // play no part in the restart.
            state.as<StorageKind::SyncOscillator>()->note_restart(
                first_targets<SyncFrontEnd::control_count>(controls).span());
        }
        return;
    case NodeStateKind::MultiWaveOscillator:
        if (on_note(controls, synced_restart_row)) {
            state.as<StorageKind::MultiWaveOscillator>()->note_restart(
                first_targets<SyncFrontEnd::control_count>(controls).span());
        }
        return;
    case NodeStateKind::PhaseSource:
        // The phase sources name their own restart and phase rows, so the oscillator rows above do
        // not apply to them.
        if (on_note(controls, SourceNode::retrigger_control)) {
            state.as<StorageKind::PhaseSource>().set_phase(
                value_at(controls, SourceNode::phase_control).widened());
        }
        return;
    case NodeStateKind::NativeFm:
        if (on_note(controls, SourceNode::retrigger_control)) {
            state.as<StorageKind::NativeFm>()->set_phase(
                value_at(controls, SourceNode::phase_control).widened());
        }
        return;
    case NodeStateKind::MomentSource:
        if (on_note(controls, WavetableSourceNode::retrigger_control)) {
            state.as<StorageKind::WavetableSource>().set_phase(
                value_at(controls, WavetableSourceNode::phase_control).widened());
        }
        return;
    case NodeStateKind::Lfo:
        if (on_note(controls, lfo_restart_row)) {
            state.as<StorageKind::Lfo>().restart();
        }
        return;
    case NodeStateKind::Envelope:
        // Looks at the cable directly instead of the exempt flag. An envelope with a connected
        // gate input ignores the note and waits for that signal.
        if (input_unconnected(node, envelope_gate_input)) {
            state.as<StorageKind::Envelope>().note_start();
        }
        return;
    case NodeStateKind::Wavefolder:
        if (on_note(controls, wavefolder_restart_row)) {
            state.as<StorageKind::Wavefolder>().restart();
        }
        return;
    case NodeStateKind::CombResonator:
        if (on_note(controls, comb_restart_row)) {
            state.as<StorageKind::CombResonator>()->restart();
        }
        return;
    case NodeStateKind::ColoredNoise:
        // Its own test and seed read the targets of its rows 6 and 5.
        state.as<StorageKind::ShapedNoise>()->note_start(
            first_targets<NoiseNode::control_count>(controls).span());
        return;
    case NodeStateKind::SampleHoldBank:
        if (on_note(controls, hold_bank_restart_row)) {
            state.as<StorageKind::SampleHoldBank>()->restart();
        }
        return;
    case NodeStateKind::Slew:
        if (on_note(controls, slew_restart_row)) {
            // Uses targets because the running values may still be smoothing here. The same
            // restart in `reset_node` can take the values, which have been snapped by then.
            state.as<StorageKind::Slew>().restart(
                first_targets<SlewNode::control_count>(controls).span());
        }
        return;
    case NodeStateKind::SequentialSwitch:
        if (on_note(controls, switch_restart_row)) {
            state.as<StorageKind::SequentialSwitch>().restart(
                first_targets<SwitchNode::fixed_controls>(controls).span());
        }
        return;
    case NodeStateKind::StepSequencer:
        // Has no row to switch this off, so each note takes the sequence back to its start.
        state.as<StorageKind::StepSequencer>().restart();
        return;
    case NodeStateKind::ControlSequencer:
        if (on_note(controls, sequencer_restart_row)) {
            state.as<StorageKind::ControlSequencer>()->restart(values);
        }
        return;
    case NodeStateKind::TriggerDelay:
        if (on_note(controls, trigger_delay_restart_row)) {
            state.as<StorageKind::TriggerDelay>()->restart();
        }
        return;
    case NodeStateKind::WideValue:
        // The bank tests row 0, the switch row 5.
        state.as<StorageKind::WideValue>().note_restart(
            first_targets<SwitchNode::fixed_controls>(controls).span());
        return;
    case NodeStateKind::ContourEnvelope:
        // The contour, the function generator and the native function share this rule: when the
        // node is exempt, its cable starts it and the note must not start it a second time.
        if (!exempt) {
            state.as<StorageKind::ContourEnvelope>()->note_start(values);
        }
        return;
    case NodeStateKind::FunctionGenerator:
        if (!exempt) {
            state.as<StorageKind::FunctionGenerator>()->note_start(values);
        }
        return;
    case NodeStateKind::NativeFunction:
        if (!exempt) {
            MsegNode& function = *state.as<StorageKind::NativeFunction>();
            // The state must start from the precision its controls run in. When binary64 values
            // are present they are used, and the binary32 ones are passed over.
            if (controls.binary64) {
                function.note_start(std::span<const double>(*controls.binary64));
            } else {
                function.note_start(values);
            }
        }
        return;
    case NodeStateKind::Additive: {
        AdditivePartialNode& additive = state.as<StorageKind::Additive>();
        // Two separate decisions: the row controls whether the partials' phases restart, and the
        // exempt flag controls whether the note opens the gate. A gated head with the row on gets
        // new phases but no gate from the note.
        if (on_note(controls, partial_restart_row)) {
            additive.restart_phases(values);
        }
        if (!exempt) {
            additive.gate_on(values);
        }
        return;
    }
    case NodeStateKind::SpectralMorph: {
        SpectralBankNode& spectral = *state.as<StorageKind::SpectralMorph>();
        // Follows the additive head's rule, phases first and then the gate.
        if (on_note(controls, partial_restart_row)) {
            spectral.restart_phases(values);
        }
        if (!exempt) {
            spectral.gate_on(values);
        }
        return;
    }
    case NodeStateKind::Unison:
        if (on_note(controls, unison_restart_row)) {
            state.as<StorageKind::Unison>()->restart_phases(values);
        }
        return;
    // The filters, the plain noise, the holds, the unit delay, the utility
    // and the musical clock keep running through a note.
    default:
        return;
    }
}

// After the node's smoothers jumped to their targets, so that its values
// are its targets.
void reset_node(NodeStorage& storage) noexcept {
    // Unlike the note start, this tests neither restart rows nor the exempt flag. It also covers
    // kinds that a note leaves running, such as the filters, the plain noise and the unit delay.
    NodeState& state = storage.state;
    const NodeControls& controls = storage.controls;
    const std::span<const float> values = controls.binary32;
    switch (node_state_kind(state.kind())) {
    case NodeStateKind::Oscillator:
        // Uses the start phase row even if the restart switch is off, so a reset voice begins from
        // the same phase whatever that switch says.
        state.as<StorageKind::Oscillator>().restart(value_at(controls, oscillator_phase_row));
        return;
    case NodeStateKind::SyncOscillator:
        state.as<StorageKind::SyncOscillator>()->note_restart(
            first_targets<SyncFrontEnd::control_count>(controls).span());
        return;
    case NodeStateKind::MultiWaveOscillator:
        state.as<StorageKind::MultiWaveOscillator>()->note_restart(
            first_targets<SyncFrontEnd::control_count>(controls).span());
        return;
    case NodeStateKind::PhaseSource:
        state.as<StorageKind::PhaseSource>().set_phase(
            value_at(controls, SourceNode::phase_control).widened());
        return;
    case NodeStateKind::NativeFm:
        state.as<StorageKind::NativeFm>()->set_phase(
            value_at(controls, SourceNode::phase_control).widened());
        return;
    case NodeStateKind::MomentSource:
        state.as<StorageKind::WavetableSource>().set_phase(
            value_at(controls, WavetableSourceNode::phase_control).widened());
        return;
    case NodeStateKind::Lfo:
        state.as<StorageKind::Lfo>().restart();
        return;
    case NodeStateKind::Envelope:
        // Puts the envelope back without starting it, whereas a note calls `note_start`.
        state.as<StorageKind::Envelope>().reset();
        return;
    case NodeStateKind::Wavefolder:
        state.as<StorageKind::Wavefolder>().restart();
        return;
    case NodeStateKind::CombResonator:
        state.as<StorageKind::CombResonator>()->restart();
        return;
    case NodeStateKind::Filter:
        state.as<StorageKind::Filter>().reset();
        return;
    case NodeStateKind::StateVariableFilter:
        state.as<StorageKind::StateVariableFilter>()->reset();
        return;
    case NodeStateKind::LadderFilter:
        state.as<StorageKind::LadderFilter>().reset();
        return;
    case NodeStateKind::PreciseFilterInlineThird:
        state.as<StorageKind::PreciseLadderFilter>().reset();
        return;
    case NodeStateKind::PreciseFilterBoxed:
        state.as<StorageKind::PreciseStateVariableFilter>()->reset();
        return;
    case NodeStateKind::FilterBank:
        state.as<StorageKind::FilterBank>()->reset();
        return;
    case NodeStateKind::Noise:
        state.as<StorageKind::WhiteNoise>().restart();
        return;
    case NodeStateKind::ColoredNoise:
        state.as<StorageKind::ShapedNoise>()->fill_block(values);
        return;
    case NodeStateKind::SampleHold:
        state.as<StorageKind::SampleHold>().restart();
        return;
    case NodeStateKind::UnitDelay:
        // Drops the sample held from before the reset, so that a feedback path does not carry old
        // signal into the next graph sample.
        state.as<StorageKind::UnitDelay>().value = 0.0f;
        return;
    case NodeStateKind::SampleHoldBank:
        state.as<StorageKind::SampleHoldBank>()->restart();
        return;
    case NodeStateKind::Slew:
        // Values can stand in for targets here because the caller snapped the smoothers just
        // before.
        state.as<StorageKind::Slew>().restart(values);
        return;
    case NodeStateKind::SequentialSwitch:
        state.as<StorageKind::SequentialSwitch>().restart(values);
        return;
    case NodeStateKind::StepSequencer:
        state.as<StorageKind::StepSequencer>().restart();
        return;
    case NodeStateKind::MusicalClock:
        // Only a reset takes the clock back to its start; a note leaves its position alone so that
        // timing runs on across notes.
        state.as<StorageKind::MusicalClock>().restart();
        return;
    case NodeStateKind::ControlSequencer:
        state.as<StorageKind::ControlSequencer>()->restart(values);
        return;
    case NodeStateKind::TriggerDelay:
        state.as<StorageKind::TriggerDelay>()->restart();
        return;
    case NodeStateKind::WideValue:
        // The two forms have separate restarts, chosen by whether the node keeps binary64 values.
        if (controls.binary64) {
            state.as<StorageKind::WideValue>().restart(*controls.binary64);
        } else {
            state.as<StorageKind::WideValue>().restart_binary32_controls(values);
        }
        return;
    case NodeStateKind::ContourEnvelope:
        state.as<StorageKind::ContourEnvelope>()->reset();
        return;
    case NodeStateKind::FunctionGenerator:
        state.as<StorageKind::FunctionGenerator>()->reset(values);
        return;
    case NodeStateKind::NativeFunction: {
        MsegNode& function = *state.as<StorageKind::NativeFunction>();
        // Makes the same choice of precision as the note start, so both begin from the same set of
        // values.
        if (controls.binary64) {
            function.reset(std::span<const double>(*controls.binary64));
        } else {
            function.reset(values);
        }
        return;
    }
    case NodeStateKind::Additive:
        state.as<StorageKind::Additive>().reset(values);
        return;
    case NodeStateKind::SpectralMorph:
        state.as<StorageKind::SpectralMorph>()->reset(values);
        return;
    case NodeStateKind::Unison:
        state.as<StorageKind::Unison>()->reset(values);
        return;
    // Listed on its own, although it does nothing, to separate a kind with nothing to restart from
    // one that has no case yet.
    case NodeStateKind::Utility:
        return;
    default:
        // The kinds whose states are still to come: the storage plan admits
        // none of them yet.
        return;
    }
}

} // namespace modular_voice_notes_detail

using namespace modular_voice_notes_detail;

// Takes the modulation offsets off a node's values and leaves the unmodulated bases. A note start
// calls it before restarting the node, and a mapping install calls it before swapping overlays,
// while the old overlay still matches the node's modulation. A node without an overlay has nothing
// to undo.
void ModularVoice::restore_modulation_bases(NodeStorage& storage,
                                            const CompiledNode& node) noexcept {
    NodeControls& controls = storage.controls;
    if (!controls.overlay) {
        return;
    }
    if (controls.binary64) {
        // With binary64 values the overlay is undone there, and the binary32 row is then rebuilt
        // from the result instead of being restored separately, so the two cannot disagree by more
        // than rounding.
        controls.overlay->restore_binary64(*controls.binary64, node.modulation);
        // The two rows may differ in length: with 10 binary64 values and 8 binary32 ones, only the
        // first 8 are copied.
        const std::size_t count = std::min(controls.binary64->size(), controls.binary32.size());
        for (std::size_t i = 0; i < count; ++i) {
            controls.binary32[i] = static_cast<float>((*controls.binary64)[i]);
        }
        return;
    }
    controls.overlay->restore(controls.binary32, node.modulation);
}

// The serial becomes invalid when the addition wraps round to 0 and stays so, because the flag is
// combined with its old value. After a wrap, equal serials no longer prove that it is the same
// note.
void ModularVoice::advance_note_serial() noexcept {
    note_serial = note_serial + 1;
    note_serial_valid = note_serial_valid && note_serial != 0;
}

// Derives everything that depends on the key. If the limit allows it, key 60 with 50 cents gives a
// `note` of 60.5 and a `pitch_offset` of 0.5 semitones, while `key_frequency` is the table's entry
// for key 60 without the cents.
void ModularVoice::set_pitch(std::uint8_t key, float cents) noexcept {
    // The finite test comes first because a clamp would let a NaN through. An infinite value also
    // becomes 0, not the limit.
    const float c = std::isfinite(cents) ? std::clamp(cents, -cents_limit, cents_limit) : 0.0f;
    // Keeps the key inside the frequency table, which is indexed with it below.
    const std::uint8_t k = std::min(key, highest_key);
    note = c / 100.0f + static_cast<float>(k);
    pitch_offset = static_cast<double>(c) / 100.0;
    key_frequency = patch->key_frequencies[k];
    // An unmapped key would have no positive frequency to work with, so callers must filter such
    // keys out beforehand.
    LUTMORA_INVARIANT(key_frequency > 0.0, "host accepts only mapped keys");
}

// Limits velocity to 0 to 1, so 1.3 becomes 1 and -0.2 becomes 0. NaN and infinity both give 0,
// which makes a broken velocity silent instead of loud.
float ModularVoice::bounded_velocity(float value) noexcept {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// The shared start behind `note_on`, identified events and key events that do not retarget. It
// neither moves the glide nor tells the carrier its pitch; the callers do that afterwards, because
// they need the `key_frequency` and `pitch_offset` set here.
void ModularVoice::start_note(std::uint8_t key, const NoteExpression& expression, float cents,
                              float note_velocity) noexcept {
    const CompiledPatch& compiled = *patch;
    // 1. The serial.
    sounding_after_render = false;
    // Every start counts, including a legato one, so two notes on the same key still get different
    // serials.
    advance_note_serial();
    // 2. and 3. Legato while sounding or while a decimating tail rings;
    // otherwise everything settles on its target first.
    if (sounding() || (graph_return.decimating() && graph_return.tail_countdown() != 0)) {
        // Sound is still coming out, so the smoothers keep moving from where they are. Settling
        // them now would make gain, pitch or parameters jump audibly.
        lanes.start_note(true, expression);
    } else {
        lanes.start_note(false, expression);
        settle_pitch_offset();
        for (NodeStorage& storage : nodes) {
            // Must run before the nodes are restarted below, since several restarts read the
            // running values and would otherwise start from half-smoothed ones.
            storage.controls.snap_to_targets();
        }
        settle_voice_smoothers();
    }
    // 4. Pitch and velocity.
    set_pitch(key, cents);
    velocity = bounded_velocity(note_velocity);
    // 5. The gate and the amplitude envelope.
    gate = true;
    // Cancels a fade begun by `fast_stop`. Without this and the full gain on the next line, a
    // reused voice would go on fading into its new note.
    fading = false;
    fade_gain = 1.0f;
    envelope.attack();
    // 6. The nodes.
    const std::size_t count = std::min(nodes.size(), compiled.program.nodes.size());
    // Program order, with one index for both lists; the smaller size bounds the loop so that
    // neither is read past its end.
    for (std::size_t i = 0; i < count; ++i) {
        const CompiledNode& node = compiled.program.nodes[i];
        // Has to come before the restart: kinds that read `values` would otherwise take the last
        // modulation offset as part of their setting.
        restore_modulation_bases(nodes[i], node);
        start_node_at_note(nodes[i], node);
    }
}

// Returns the voice to a silent start while keeping its settings, targets and patch. The result
// tells the caller where the pitch offset ended up.
PitchOffsetState ModularVoice::reset() noexcept {
    // 1. and 2. The nodes.
    sounding_after_render = false;
    for (NodeStorage& storage : nodes) {
        // `reset_node` reads values where the note start reads targets, so the snap must come
        // first for each node.
        storage.controls.snap_to_targets();
        reset_node(storage);
    }
    // 3. The signals, the carrier and the ring.
    std::fill(signal_slots.begin(), signal_slots.end(), 0.0f);
    // The carrier holds signals of its own, which clearing the binary32 slots above does not
    // reach.
    if (wide_carrier) {
        wide_carrier->reset();
    }
    // Old samples left in the ring would come back as delayed signal after the reset.
    if (transport_ring) {
        transport_ring->reset();
    }
    // 4. and 5. The return and the amplitude envelope.
    graph_return.reset();
    envelope.clear();
    // 6. The glide at its target, at rest.
    if (glide) {
        // Ends a slide in progress at its goal, so the next note does not continue it from
        // halfway.
        glide->settle();
    }
    // 7. to 10.
    gate = false;
    fading = false;
    fade_gain = 1.0f;
    // Takes gain and velocity amount from the stored settings, so a change made just before the
    // reset applies in full instead of being smoothed in.
    settle_voice_smoothers();
    lanes.reset(false);
    settle_pitch_offset();
    // The two numbers agree after a settle unless the setting is not finite, in which case the
    // smoother keeps its earlier value.
    return PitchOffsetState{pitch_offset_setting, pitch_offset_smoother.current()};
}

} // namespace synth_core::modular
