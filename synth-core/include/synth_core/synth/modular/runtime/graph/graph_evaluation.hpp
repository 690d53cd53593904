// One graph sample of a voice whose graph signals are binary32: every node
// of the compiled program once, in its evaluation order, over the voice's
// signal slots.
//
//   1. Prologue: each unit delay (in the program's list order) publishes
//      the value it latched one graph sample ago into its first output
//      slot (0 for a node whose state is not a unit delay), so every
//      reader sees last sample's value and a loop through a unit delay is
//      well defined.
//   2. Each node in evaluation order: its inputs gathered into the input
//      scratch (`NodeInputs::gather`); its controls advanced
//      (`NodeControls::advance`: the modulation bases put back, the
//      pending smoothers settled, the offsets applied), which gives the
//      controls-changed flag; then its binary32 adapter through
//      `NodeRuntime::evaluate_native_node`, which clears the output span,
//      dispatches on the storage kind and clamps every output (not finite
//      gives 0, the rest within ±1e6). A unit delay's step leaves the
//      value its prologue published in place.
//   3. Epilogue: each unit delay latches its input 0 (0 when not finite,
//      else within ±1e6). Prologue and epilogue run even when the
//      evaluation order is empty.
//
// The ordinary path never meets a node that renders checked ("Moment20
// uses checked graph rendering"); the checked path (the staged render)
// stops at the first node whose evaluation fails and returns its failure.
// Every broken shape (an index past the nodes, an input count above the
// scratch, an output span past the slots, a unit delay without its input)
// is a program fault. Nothing allocates.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/voice_context.hpp>
#include <synth_core/synth/modular/runtime/signals/transport_ring.hpp>

#include <cstdint>
#include <span>

namespace synth_core::modular {

struct NodeStorage;

// The voice arrays one graph sample runs over.
struct GraphSignals {
    std::span<NodeStorage> nodes;
    std::span<float> slots;
    std::span<float> input_scratch;
};

enum class GraphPath : std::uint8_t {
    Ordinary = 0,
    Checked = 1, // the staged render
};

// What the inputs of a graph with a timed loop read beside the signal
// slots: delayed cables and the delayed gate come from the transport ring,
// by the node's timed plan in the metadata. Both absent for other graphs.
struct TimedReads {
    const TransportRing* ring = nullptr;
    const TransportMetadata* metadata = nullptr;
};

struct GraphEvaluation {
    // One graph sample with the voice's per-sample facts (`VoiceInputs`)
    // at the graph rate (the adapters' internal rate). The graph's sample
    // is then the output node's first two slots.
    static EvaluationResult evaluate(const CompiledProgram& program, const GraphSignals& signals,
                                     const VoiceContext<float>& inputs, float graph_rate,
                                     GraphPath path = GraphPath::Ordinary) noexcept;

    // The three steps alone, for render forms that interleave their own
    // work between them; a timed form gathers through its ring (a node
    // without its timed plan is the program fault "a timed graph plans
    // every node's inputs").
    static void publish_unit_delays(const CompiledProgram& program,
                                    const GraphSignals& signals) noexcept;
    static EvaluationResult step_node(const CompiledProgram& program, const GraphSignals& signals,
                                      std::uint32_t index, const VoiceContext<float>& inputs,
                                      float graph_rate, GraphPath path,
                                      TimedReads timed = {}) noexcept;
    static void latch_unit_delays(const CompiledProgram& program, const GraphSignals& signals,
                                  const VoiceContext<float>& inputs,
                                  TimedReads timed = {}) noexcept;
};

} // namespace synth_core::modular
