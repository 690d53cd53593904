// The graph sample's three steps, inline so that a render form's node loop
// runs the gathering, the control advance and the kind dispatch without a
// call per step. GraphEvaluation's entries are these same steps. Private to
// the runtime.
#pragma once

#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/runtime/graph/graph_evaluation.hpp>
#include <synth_core/synth/modular/runtime/signals/node_inputs.hpp>

#include "synth/modular/nodes/state/node_runtime_parts.hpp"
#include "synth/modular/runtime/signals/node_inputs_parts.hpp"

#include <base_core/invariant.hpp>

#include <cstdint>
#include <span>

namespace synth_core::modular {
namespace graph_step {

// Carries out the parts of one graph sample on the voice's shared signal slots, node storages and
// input scratch. Each step looks up its node with a bounds check, gathers the inputs into the
// scratch and writes to the node's own range of slots. Unit delays are split in two: their output
// is published before the nodes run and their input is latched afterwards, which lets a feedback
// path read the previous sample's value. The scratch is reused for each node, so gathered values
// hold only until the next gathering.
[[nodiscard]] inline const CompiledNode&
node_at(const CompiledProgram& program, const GraphSignals& signals, std::uint32_t index) noexcept {
    LUTMORA_INVARIANT(index < program.nodes.size() && index < signals.nodes.size(),
                      "a graph node index lies within the program and the voice");
    return program.nodes[index];
}

// Returns a view of the front of the voice's input scratch, one float per input of the node.
// Without a ring the inputs come from the current slots; with one, the node's planned input
// metadata goes along to the timed gathering.
[[nodiscard]] inline std::span<float> gathered_inputs(const CompiledNode& node, std::uint32_t index,
                                                      const GraphSignals& signals,
                                                      const VoiceContext<float>& inputs,
                                                      TimedReads timed) noexcept {
    LUTMORA_INVARIANT(node.inputs.size() <= signals.input_scratch.size(),
                      "a node's inputs fit the voice's input scratch");
    const std::span<float> gathered = signals.input_scratch.first(node.inputs.size());
    if (timed.ring == nullptr) {
        node_inputs_detail::gather_binary32(node.inputs, signals.slots, inputs, gathered);
        return gathered;
    }
    // A ring is of use only together with its metadata, which is dereferenced and indexed by node
    // just below.
    LUTMORA_INVARIANT(timed.metadata != nullptr && index < timed.metadata->inputs.size(),
                      "a timed graph plans every node's inputs");
    NodeInputs::gather_timed(node.inputs, signals.slots, inputs, timed.metadata->inputs[index],
                             *timed.ring, *timed.metadata, gathered);
    return gathered;
}

[[nodiscard]] inline std::span<float> output_span(const CompiledNode& node,
                                                  const GraphSignals& signals) noexcept {
    // Both terms are widened first, so a large base plus count cannot wrap in 32 bits and slip
    // past the bounds check.
    const std::uint64_t end = std::uint64_t{node.outputs.base} + std::uint64_t{node.outputs.count};
    LUTMORA_INVARIANT(end <= signals.slots.size(), "a node's outputs lie within the signal slots");
    return signals.slots.subspan(node.outputs.base, node.outputs.count);
}

// Must run before any node of the sample, because nodes that read a delay find its value in the
// slots whatever their place in the evaluation order.
inline void publish_unit_delays(const CompiledProgram& program,
                                const GraphSignals& signals) noexcept {
    for (const std::uint32_t index : program.unit_delays) {
        const CompiledNode& node = node_at(program, signals, index);
        const std::span<float> outputs = output_span(node, signals);
        LUTMORA_INVARIANT(!outputs.empty(), "a unit delay has its output");
        const auto* held = signals.nodes[index].state.get_if<StorageKind::UnitDelay>();
        // A node whose storage does not hold unit-delay state publishes silence, so its slot never
        // carries over a value from an earlier sample.
        outputs[0] = held != nullptr ? held->value : 0.0f;
    }
}

// Gathers the inputs, advances the controls, then evaluates the node into its output slots. The
// controls take their modulation from the same slots, so modulating nodes have to come earlier in
// the evaluation order to count in this sample.
[[nodiscard, gnu::always_inline]] inline EvaluationResult
step_node(const CompiledProgram& program, const GraphSignals& signals, std::uint32_t index,
          const VoiceContext<float>& inputs, float graph_rate, GraphPath path,
          TimedReads timed) noexcept {
    const CompiledNode& node = node_at(program, signals, index);
    NodeStorage& storage = signals.nodes[index];
    const std::span<float> gathered = gathered_inputs(node, index, signals, inputs, timed);
    // A node without an overlay or a pending smoother has nothing to
    // advance: its controls stand, unchanged.
    NodeControls& controls = storage.controls;
    // True only if the advance ran and reported a change; the evaluation receives it as its sign
    // that the controls moved.
    const bool updated = (controls.overlay.has_value() || controls.any_pending()) &&
                         controls.advance(node.modulation, signals.slots);
    const std::span<float> outputs = output_span(node, signals);
    // This return comes after the control advance, so a unit delay's controls still move along
    // with the sample.
    if (storage.state.kind() == StorageKind::UnitDelay) {
        // Its output is the value the prologue published.
        return {};
    }
    // Storage in Checked render mode may run only on the Checked path; the Ordinary path requires
    // another mode.
    LUTMORA_INVARIANT(path == GraphPath::Checked || storage.render_mode != RenderMode::Checked,
                      "Moment20 uses checked graph rendering");
    return node_runtime_detail::evaluate_binary32(storage, gathered, updated, inputs, graph_rate,
                                                  node.clock_input, outputs);
}

// Runs once all nodes have written their slots. It gathers each delay's inputs afresh, because the
// scratch has been overwritten by other nodes since.
inline void latch_unit_delays(const CompiledProgram& program, const GraphSignals& signals,
                              const VoiceContext<float>& inputs, TimedReads timed) noexcept {
    for (const std::uint32_t index : program.unit_delays) {
        const CompiledNode& node = node_at(program, signals, index);
        const std::span<float> gathered = gathered_inputs(node, index, signals, inputs, timed);
        LUTMORA_INVARIANT(!gathered.empty(), "a unit delay has its input");
        // A null result means the storage holds another kind of state, in which case nothing is
        // stored.
        auto* held = std::get_if<static_cast<std::size_t>(StorageKind::UnitDelay)>(
            &signals.nodes[index].state.value);
        if (held != nullptr) {
            // The input is sanitised before it is kept, since a stored value returns to the graph
            // in the next sample and could circulate in a feedback loop.
            held->value = NodeRuntime::sanitized(gathered[0]);
        }
    }
}

} // namespace graph_step

} // namespace synth_core::modular
