// A modular voice's note start and reset, with the restart each node state
// kind takes at a note and at a reset: one row per kind in
// `start_node_at_note` and `reset_node`. A kind that brings its state adds
// its rows there beside the state's own restart operations.
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <synth_core/synth/modular/runtime/graph/node_state_kind.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace synth_core::modular {
namespace modular_voice_notes_detail {

constexpr float on_note_threshold = 0.5f;

// Value p of a node: the target of its smoother record p, in the record's
// precision.
[[nodiscard]] ParameterValue value_at(const NodeControls& controls, std::size_t p) noexcept {
    LUTMORA_INVARIANT(p < controls.size(), "a node has the row its note start reads");
    return std::visit(
        [p](const auto& records) {
            using Record = std::decay_t<decltype(records[p])>;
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

[[nodiscard]] bool on_note(const NodeControls& controls, std::size_t p) noexcept {
    return value_at(controls, p).widened() >= static_cast<double>(on_note_threshold);
}

// The first targets of a node, as binary32, for restarts that read them.
template <std::size_t N>
struct FirstTargets {
    std::array<float, N> values{};
    std::size_t count = 0;
    [[nodiscard]] std::span<const float> span() const noexcept {
        return std::span<const float>(values).first(count);
    }
};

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
    LUTMORA_INVARIANT(port < node.inputs.size(), "a node has the input its note start tests");
    return !node.inputs[port].connected();
}

// The unmodulated values back in place before the note's restarts read
// them (the overlay applies again at the next graph sample).
void restore_bases(NodeStorage& storage, const CompiledNode& node) noexcept {
    NodeControls& controls = storage.controls;
    if (!controls.overlay) {
        return;
    }
    if (controls.binary64) {
        controls.overlay->restore_binary64(*controls.binary64, node.modulation);
        const std::size_t count = std::min(controls.binary64->size(), controls.binary32.size());
        for (std::size_t i = 0; i < count; ++i) {
            controls.binary32[i] = static_cast<float>((*controls.binary64)[i]);
        }
        return;
    }
    controls.overlay->restore(controls.binary32, node.modulation);
}

// Oscillator rows: 5 "Note start phase", 6 "Restart phase on note"; LFO 3
// "Restart on note"; sample-and-hold bank 0 "Reset hold bank on note";
// slew 3 "Reset on note"; sequential switch 5 "Reset on note".
constexpr std::size_t oscillator_phase_row = 5;
constexpr std::size_t oscillator_restart_row = 6;
constexpr std::size_t lfo_restart_row = 3;
constexpr std::size_t hold_bank_restart_row = 0;
constexpr std::size_t slew_restart_row = 3;
constexpr std::size_t switch_restart_row = 5;
constexpr std::size_t envelope_gate_input = 0;
// The synced oscillators' 6 "Restart … phases on note".
constexpr std::size_t synced_restart_row = SyncFrontEnd::retrigger_control;

void start_node_at_note(NodeStorage& storage, const CompiledNode& node) noexcept {
    NodeState& state = storage.state;
    const NodeControls& controls = storage.controls;
    switch (node_state_kind(state.kind())) {
    case NodeStateKind::Oscillator:
        if (on_note(controls, oscillator_restart_row)) {
            state.as<StorageKind::Oscillator>().restart(value_at(controls, oscillator_phase_row));
        }
        return;
    case NodeStateKind::SyncOscillator:
        if (on_note(controls, synced_restart_row)) {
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
    case NodeStateKind::Lfo:
        if (on_note(controls, lfo_restart_row)) {
            state.as<StorageKind::Lfo>().restart();
        }
        return;
    case NodeStateKind::Envelope:
        if (input_unconnected(node, envelope_gate_input)) {
            state.as<StorageKind::Envelope>().note_start();
        }
        return;
    case NodeStateKind::SampleHoldBank:
        if (on_note(controls, hold_bank_restart_row)) {
            state.as<StorageKind::SampleHoldBank>()->restart();
        }
        return;
    case NodeStateKind::Slew:
        if (on_note(controls, slew_restart_row)) {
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
    case NodeStateKind::WideValue:
        // The bank tests row 0, the switch row 5.
        state.as<StorageKind::WideValue>().note_restart(
            first_targets<SwitchNode::fixed_controls>(controls).span());
        return;
    case NodeStateKind::Noise:
    case NodeStateKind::SampleHold:
    case NodeStateKind::UnitDelay:
    case NodeStateKind::Utility:
        return;
    default:
        // The kinds whose states are still to come: the storage plan admits
        // none of them yet.
        return;
    }
}

// After the node's smoothers jumped to their targets, so that its values
// are its targets.
void reset_node(NodeStorage& storage) noexcept {
    NodeState& state = storage.state;
    const NodeControls& controls = storage.controls;
    switch (node_state_kind(state.kind())) {
    case NodeStateKind::Oscillator:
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
    case NodeStateKind::Lfo:
        state.as<StorageKind::Lfo>().restart();
        return;
    case NodeStateKind::Envelope:
        state.as<StorageKind::Envelope>().reset();
        return;
    case NodeStateKind::Noise:
        state.as<StorageKind::WhiteNoise>().restart();
        return;
    case NodeStateKind::SampleHold:
        state.as<StorageKind::SampleHold>().restart();
        return;
    case NodeStateKind::UnitDelay:
        state.as<StorageKind::UnitDelay>().value = 0.0f;
        return;
    case NodeStateKind::SampleHoldBank:
        state.as<StorageKind::SampleHoldBank>()->restart();
        return;
    case NodeStateKind::Slew:
        state.as<StorageKind::Slew>().restart(controls.binary32);
        return;
    case NodeStateKind::SequentialSwitch:
        state.as<StorageKind::SequentialSwitch>().restart(controls.binary32);
        return;
    case NodeStateKind::WideValue:
        if (controls.binary64) {
            state.as<StorageKind::WideValue>().restart(*controls.binary64);
        } else {
            state.as<StorageKind::WideValue>().restart_binary32_controls(controls.binary32);
        }
        return;
    case NodeStateKind::Utility:
        return;
    default:
        // The kinds whose states are still to come.
        return;
    }
}

} // namespace modular_voice_notes_detail

using namespace modular_voice_notes_detail;

void ModularVoice::start_note(std::uint8_t key, const NoteExpression& expression, float cents,
                              float note_velocity) noexcept {
    const CompiledPatch& compiled = *patch;
    // 1. The serial.
    sounding_after_render = false;
    note_serial_valid =
        note_serial_valid && note_serial != std::numeric_limits<std::uint64_t>::max();
    note_serial = note_serial + 1;
    // 2. and 3. Legato while sounding or while a decimating tail rings;
    // otherwise everything settles on its target first.
    if (sounding() || (graph_return.decimating() && graph_return.tail_countdown() != 0)) {
        lanes.start_note(true, expression);
    } else {
        lanes.start_note(false, expression);
        settle_pitch_offset();
        for (NodeStorage& storage : nodes) {
            storage.controls.snap_to_targets();
        }
        settle_voice_smoothers();
    }
    // 4. Pitch and velocity.
    const float c = std::isfinite(cents) ? std::clamp(cents, -cents_limit, cents_limit) : 0.0f;
    const std::uint8_t k = std::min(key, highest_key);
    note = c / 100.0f + static_cast<float>(k);
    pitch_offset = static_cast<double>(c) / 100.0;
    key_frequency = compiled.key_frequencies[k];
    LUTMORA_INVARIANT(key_frequency > 0.0, "host accepts only mapped keys");
    velocity = std::isfinite(note_velocity) ? std::clamp(note_velocity, 0.0f, 1.0f) : 0.0f;
    // 5. The gate and the amplitude envelope.
    gate = true;
    fading = false;
    fade_gain = 1.0f;
    envelope.attack();
    // 6. The nodes.
    const std::size_t count = std::min(nodes.size(), compiled.program.nodes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CompiledNode& node = compiled.program.nodes[i];
        restore_bases(nodes[i], node);
        start_node_at_note(nodes[i], node);
    }
}

PitchOffsetState ModularVoice::reset() noexcept {
    // 1. and 2. The nodes.
    sounding_after_render = false;
    for (NodeStorage& storage : nodes) {
        storage.controls.snap_to_targets();
        reset_node(storage);
    }
    // 3. The signals, the carrier and the ring.
    std::fill(signal_slots.begin(), signal_slots.end(), 0.0f);
    if (wide_carrier) {
        wide_carrier->reset();
    }
    if (transport_ring) {
        transport_ring->reset();
    }
    // 4. and 5. The return and the amplitude envelope.
    graph_return.reset();
    envelope.clear();
    // 6. The glide at its target, at rest.
    if (glide) {
        glide->settle();
    }
    // 7. to 10.
    gate = false;
    fading = false;
    fade_gain = 1.0f;
    settle_voice_smoothers();
    lanes.reset(false);
    settle_pitch_offset();
    return PitchOffsetState{pitch_offset_setting, pitch_offset_smoother.current()};
}

} // namespace synth_core::modular
