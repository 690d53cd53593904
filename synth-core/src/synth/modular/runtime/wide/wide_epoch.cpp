// The wide epoch: one binary64 graph sample over a voice's carrier, in its
// four variants (one template over timing and the checked flag).
#include <synth_core/synth/modular/runtime/wide/wide_epoch.hpp>

#include <synth_core/synth/modular/runtime/signals/node_inputs.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include "../render_parts.hpp"

#include <base_core/invariant.hpp>

#include <array>

namespace synth_core::modular {
namespace wide_epoch_detail {

using render_parts::add_source_work;
using render_parts::voice_clock;
using render_parts::write_gate;
using render_parts::write_histories;

// The same index must be valid in both the compiled program and the voice, because callers pair
// the returned node with voice.nodes[index]. The two arrays therefore run in parallel.
[[nodiscard]] const CompiledNode&
wide_node(const CompiledProgram& program, const ModularVoice& voice, std::uint32_t index) noexcept {
    LUTMORA_INVARIANT(index < program.nodes.size() && index < voice.nodes.size(),
                      "a graph node index lies within the program and the voice");
    return program.nodes[index];
}

[[nodiscard]] std::span<double> wide_outputs(const CompiledNode& node,
                                             std::span<double> slots) noexcept {
    // Both terms are widened to 64 bits before the addition, so a large base plus a count cannot
    // wrap round and pass the bounds check below.
    const std::uint64_t end = std::uint64_t{node.outputs.base} + std::uint64_t{node.outputs.count};
    LUTMORA_INVARIANT(end <= slots.size(), "a node's outputs lie within the signal slots");
    return slots.subspan(node.outputs.base, node.outputs.count);
}

// What one sample's gathering reads.
struct WideGathering {
    // A live view, not a snapshot: a node gathered later in the sample sees what earlier nodes
    // have just written.
    std::span<const double> slots;
    std::span<double> secondary;
    // Held by reference, so the inputs must outlive this object; in epoch both are locals of the
    // same call.
    const WideVoiceInputs& inputs;
    bool precise;
    // Null in the untimed variants, where gather never dereferences it.
    const TransportMetadata* metadata; // timed variants
    const WideTransportRing* ring;     // timed variants
};

// Fills the front of the shared secondary slots and returns a view of them. The next call
// overwrites that memory, so a caller must use the values before it gathers for another node.
template <bool Timed>
[[nodiscard]] std::span<double> gather(const CompiledNode& node, std::uint32_t index,
                                       const WideGathering& g) noexcept {
    LUTMORA_INVARIANT(node.inputs.size() <= g.secondary.size(),
                      "a node's inputs fit the wide carrier's secondary slots");
    const std::span<double> gathered = g.secondary.first(node.inputs.size());
    if constexpr (Timed) {
        LUTMORA_INVARIANT(index < g.metadata->inputs.size(),
                          "a timed graph plans every node's inputs");
        NodeInputs::gather_wide_timed(node.inputs, g.slots, g.inputs, g.precise,
                                      g.metadata->inputs[index], g.ring, *g.metadata, gathered);
    } else {
        (void)index;
        NodeInputs::gather_wide(node.inputs, g.slots, g.inputs, g.precise, gathered);
    }
    return gathered;
}

// Selects the variant alternative by the numeric value of Kind, so the order of the StorageKind
// enumerators must match the order of the alternatives. The result is null when another state is
// active.
template <StorageKind Kind>
[[nodiscard]] StateOf<Kind>* state_if(NodeStorage& storage) noexcept {
    return std::get_if<static_cast<std::size_t>(Kind)>(&storage.state.value);
}

// A unit delay's held value as the sample starts, and its latch.
[[nodiscard]] double held_value(NodeStorage& storage) noexcept {
    // A wide value node can hold something other than a unit delay; that case yields 0.0 here and
    // leaves latch without effect.
    if (WideValueNode* wide = state_if<StorageKind::WideValue>(storage)) {
        if (const UnitDelayValue<double>* held = wide->unit_delay()) {
            return held->value;
        }
        return 0.0;
    }
    if (const auto* held = state_if<StorageKind::UnitDelay>(storage)) {
        return static_cast<double>(held->value);
    }
    return 0.0;
}

// Stores the input for the next sample's held_value and writes no signal slot, so latching one
// delay cannot disturb the input of another.
void latch(NodeStorage& storage, double input) noexcept {
    const double value = NodeRuntime::sanitized(input);
    if (WideValueNode* wide = state_if<StorageKind::WideValue>(storage)) {
        if (UnitDelayValue<double>* held = wide->unit_delay()) {
            held->value = value;
        }
        return;
    }
    if (auto* held = state_if<StorageKind::UnitDelay>(storage)) {
        // Sanitized a second time after narrowing, because a finite double such as 1e300 does not
        // fit in a float.
        held->value = NodeRuntime::sanitized(static_cast<float>(value));
    }
}

// Whether the node is a unit delay, whose output is what it published.
[[nodiscard]] bool is_unit_delay(NodeStorage& storage) noexcept {
    if (storage.state.kind() == StorageKind::UnitDelay) {
        return true;
    }
    WideValueNode* wide = state_if<StorageKind::WideValue>(storage);
    return wide != nullptr && wide->unit_delay() != nullptr;
}

// Step 2: the pitch offset of this sample.
[[nodiscard]] double pitch_offset(ModularVoice& voice) noexcept {
    // While the flag is off the offset is 0.0 and the smoother is not advanced.
    double p = 0.0;
    if (voice.pitch_offset_active) {
        p = voice.pitch_offset_smoother.advance_one();
    }
    // All three conditions are needed: a ramp can pass through or start at 0.0 while its setting
    // is nonzero, and switching off then would freeze it.
    if (p == 0.0 && voice.pitch_offset_setting == 0.0 && voice.patch->key_pitch) {
        voice.pitch_offset_active = false;
    }
    return p;
}

// The order of steps carries the one-sample delay: held values are published first, nodes run in
// evaluation order, and only then are the delays latched and the ring and transport moved on. A
// node's failure ends the sample early with its id and error.
template <bool Timed, bool Checked>
[[nodiscard]] EpochResult epoch(ModularVoice& voice, StagedWorkTally& work) noexcept {
    // Only the checked variants meet a source that reports work; the
    // ordinary ones leave the report alone.
    if constexpr (!Checked) {
        (void)work;
    }
    // 1. and 2.
    std::array<double, PerformanceSignals::lane_count> lanes{};
    // Each lane advances exactly once per sample, whether or not a node reads it.
    for (std::size_t i = 0; i < PerformanceSignals::lane_count; ++i) {
        lanes[i] = voice.lanes.advance_binary64(i);
    }
    const double p = pitch_offset(voice);
    // 3. and 4.
    LUTMORA_INVARIANT(voice.wide_carrier != nullptr, "construction bound wide graph");
    Binary64Carrier& carrier = *voice.wide_carrier;
    const double hz = carrier.pitch().frequency(lanes[0], p);
    // Declared at this scope so that a transport pointer into it would stay valid until the last
    // gather.
    TransportClock clock{};
    const TransportClock* transport = voice_clock(voice, clock);
    const double gate = voice.gate ? 1.0 : 0.0;
    const WideVoiceInputs inputs{hz,    carrier.pitch().key_pitch(),
                                 gate,  static_cast<double>(voice.velocity),
                                 lanes, transport};
    const CompiledProgram& program = voice.patch->program;
    const std::span<double> slots = carrier.signals();
    // 5.
    const TransportMetadata* metadata = nullptr;
    WideTransportRing* ring = nullptr;
    if constexpr (Timed) {
        ring = carrier.ring();
        LUTMORA_INVARIANT(ring != nullptr, "wide transport");
        LUTMORA_INVARIANT(voice.patch->transport.has_value(), "compiled wide timing");
        metadata = &*voice.patch->transport;
        // The gate goes into the ring at the current position before any node gathers.
        write_gate(*metadata, ring->values(), ring->position(), gate);
    }
    const WideGathering gathering{slots,    carrier.secondary(),
                                  inputs,   program.mapping_precision == NumericPrecision::Binary64,
                                  metadata, ring};
    // 6.
    for (const std::uint32_t index : program.unit_delays) {
        const std::span<double> outputs = wide_outputs(wide_node(program, voice, index), slots);
        LUTMORA_INVARIANT(!outputs.empty(), "a unit delay has its output");
        // Last sample's latched input is published before any node runs, so a reader gets the same
        // value wherever it stands in the evaluation order. This is what lets a feedback loop pass
        // through a unit delay.
        outputs[0] = held_value(voice.nodes[index]);
        if constexpr (Timed) {
            write_histories<double>(*metadata, index, slots, ring->values(), ring->position());
        }
    }
    // 7.
    for (const std::uint32_t index : program.evaluation_order) {
        const CompiledNode& node = wide_node(program, voice, index);
        NodeStorage& storage = voice.nodes[index];
        const std::span<double> gathered = gather<Timed>(node, index, gathering);
        // Controls advance before evaluation, since evaluate_node is told whether they were
        // updated. Unit delays advance theirs too, although they are not evaluated.
        const bool updated =
            storage.controls.advance(node.modulation, std::span<const double>(slots));
        const std::span<double> outputs = wide_outputs(node, slots);
        // A unit delay's output slot already holds its value for this sample, so evaluation is
        // skipped.
        if (!is_unit_delay(storage)) {
            const EvaluationResult result = NodeRuntime::evaluate_node(
                storage, gathered, updated, inputs, voice.graph_rate, node.clock_input, outputs,
                carrier.narrowed_inputs(), carrier.output_scratch(), Checked);
            if constexpr (Checked) {
                // Tallied before the result is examined, so a source that fails still has its work
                // counted.
                add_source_work(storage, work);
            }
            if (!result) {
                // Returning here skips the remaining steps: no delay is latched and neither ring
                // nor transport moves, though lanes, pitch offset and the controls reached so far
                // have already advanced.
                return std::unexpected(
                    EpochFailure{static_cast<std::uint32_t>(node.id), result.error()});
            }
        }
        if constexpr (Timed) {
            write_histories<double>(*metadata, index, slots, ring->values(), ring->position());
        }
    }
    // 8.
    for (const std::uint32_t index : program.unit_delays) {
        // Gathered again after every node has run, so the delay takes this sample's final input.
        // An input of 0.3 now is published as 0.3 at the start of the next sample. In a chain of
        // two delays the second still reads the first one's published value, so the chain takes
        // two samples in either order.
        const std::span<double> gathered =
            gather<Timed>(wide_node(program, voice, index), index, gathering);
        LUTMORA_INVARIANT(!gathered.empty(), "a unit delay has its input");
        latch(voice.nodes[index], gathered[0]);
    }
    // 9. and 10.
    if constexpr (Timed) {
        // The mask wraps the position, which relies on a power-of-two length: with a mask of 7,
        // position 7 goes to 8 & 7 = 0. It moves only after the latching pass, whose gathers use
        // the current position.
        ring->set_position((ring->position() + 1) & ring->mask());
    }
    voice.advance_transport();
    // 11.
    LUTMORA_INVARIANT(program.output_node < program.nodes.size(),
                      "the output node lies within the patch");
    const OutputSpan& span = program.nodes[program.output_node].outputs;
    LUTMORA_INVARIANT(span.count >= 2 && std::size_t{span.base} + 2 <= slots.size(),
                      "the output node has its two outputs");
    // The output pair is narrowed to float only here, after all graph work in double.
    return EpochSample{static_cast<float>(slots[span.base]),
                       static_cast<float>(slots[span.base + 1])};
}

} // namespace wide_epoch_detail

using namespace wide_epoch_detail;

// The untimed variants touch neither the ring nor the transport metadata.
EpochResult WideEpoch::render(ModularVoice& voice, StagedWorkTally& work) noexcept {
    return epoch<false, false>(voice, work);
}

// Requires a carrier with a transport ring and a patch with compiled transport metadata; both are
// invariants, not reported errors.
EpochResult WideEpoch::render_timed(ModularVoice& voice, StagedWorkTally& work) noexcept {
    return epoch<true, false>(voice, work);
}

// Checked variants pass the flag on to evaluate_node and add each evaluated node's source work to
// the tally.
EpochResult WideEpoch::render_checked(ModularVoice& voice, StagedWorkTally& work) noexcept {
    return epoch<false, true>(voice, work);
}

EpochResult WideEpoch::render_timed_checked(ModularVoice& voice, StagedWorkTally& work) noexcept {
    return epoch<true, true>(voice, work);
}

} // namespace synth_core::modular
