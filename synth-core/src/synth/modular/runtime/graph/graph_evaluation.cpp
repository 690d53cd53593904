// The binary32 graph sample: unit-delay prologue, node steps, epilogue.
#include <synth_core/synth/modular/runtime/graph/graph_evaluation.hpp>

#include "graph_step.hpp"

namespace synth_core::modular {

// Runs one graph sample by forwarding to the inline steps in graph_step. A sample has three phases
// in fixed order: unit delays put their held values into the signal slots, the nodes run in the
// program's evaluation order and read those slots, then the unit delays take in their new inputs.
// The state lives in the signals passed in, so callers that use the single entries must keep that
// order themselves.
void GraphEvaluation::publish_unit_delays(const CompiledProgram& program,
                                          const GraphSignals& signals) noexcept {
    graph_step::publish_unit_delays(program, signals);
}

EvaluationResult GraphEvaluation::step_node(const CompiledProgram& program,
                                            const GraphSignals& signals, std::uint32_t index,
                                            const VoiceContext<float>& inputs, float graph_rate,
                                            GraphPath path, TimedReads timed) noexcept {
    return graph_step::step_node(program, signals, index, inputs, graph_rate, path, timed);
}

void GraphEvaluation::latch_unit_delays(const CompiledProgram& program, const GraphSignals& signals,
                                        const VoiceContext<float>& inputs,
                                        TimedReads timed) noexcept {
    graph_step::latch_unit_delays(program, signals, inputs, timed);
}

EvaluationResult GraphEvaluation::evaluate(const CompiledProgram& program,
                                           const GraphSignals& signals,
                                           const VoiceContext<float>& inputs, float graph_rate,
                                           GraphPath path) noexcept {
    publish_unit_delays(program, signals);
    for (const std::uint32_t index : program.evaluation_order) {
        const EvaluationResult result =
            step_node(program, signals, index, inputs, graph_rate, path);
        // The first failing node ends the sample: later nodes do not run and the latch is skipped,
        // so the unit delays keep the values they held before.
        if (!result) {
            return result;
        }
    }
    // Latching comes last so that a delay stores what its sources produced in this sample, which
    // it publishes in the next one.
    latch_unit_delays(program, signals, inputs);
    return {};
}

} // namespace synth_core::modular
