// Preparation of an effect graph for a sample rate: every size the runtime
// will need, worked out without building anything.
//
// Preparation compiles the document, plans its latency and history, binds
// each node's parameters in the physical domain of the rate and plans each
// processor's layout. The engine charges `storage` to its memory budget and
// only then builds the runtime, which allocates exactly that: every
// refusal comes from here, none from the build.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/parameter_descriptor.hpp>
#include <fx_core/graph/plan/compiled_effect_graph.hpp>
#include <fx_core/graph/plan/processor_layout.hpp>

#include <dsp_core/memory/storage.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace fx_core {

// A parameter bound at preparation: its physical descriptor and the value it
// starts at (the document's, else the default, resolved in that domain).
struct BoundParameter {
    EffectParameterDescriptor descriptor;
    double value = 0.0;

    friend bool operator==(const BoundParameter&, const BoundParameter&) = default;
};

struct EffectNodePlan {
    std::uint32_t id = 0;
    EffectKind kind = EffectKind::of(EffectKindTag::Input);
    std::vector<BoundParameter> parameters; // in descriptor order
    // Per input, the frames by which it is delayed; empty when the node's
    // inputs arrive aligned.
    std::vector<std::uint64_t> compensations;
    EffectProcessorLayout layout;
    dsp_core::StorageSize storage; // its parameters, delay lines and histories

    friend bool operator==(const EffectNodePlan&, const EffectNodePlan&) = default;
};

// Everything the runtime build consumes; the document is not needed again.
struct PreparedEffectGraph {
    CompiledEffectGraph compiled;
    std::vector<EffectNodePlan> nodes; // in document order
    std::uint64_t latency = 0;         // frames at the output node
    float sample_rate = 0.0F;
    std::uint64_t history_bytes = 0; // compensation lines and node histories
    std::uint32_t schema_version = 0;
    dsp_core::StorageSize storage; // of the runtime to be built

    friend bool operator==(const PreparedEffectGraph&, const PreparedEffectGraph&) = default;
};

// Prepares `document` for `sample_rate`, stopping at the first error: the
// compile errors; Layout CapacityOverflow for a size that overflows;
// SampleRate, Limit (history above 64 MiB) and the history's layout errors;
// the parameter errors of EffectParameterDescriptor::resolve; and the
// layout errors of a studio kind's lines.
[[nodiscard]] std::expected<PreparedEffectGraph, EffectGraphError>
prepare(const EffectGraphDocument& document, float sample_rate);

} // namespace fx_core
