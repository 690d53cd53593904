// The declarative description of one stereo effect graph: its nodes with
// their kinds and parameter values, the weighted connections between them,
// and the node whose frame is the graph's result.
#pragma once

#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/parameter_key.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace fx_core {

// One weighted connection into a node: `source` is a node id, `gain` a
// linear factor (-4 ..= 4 at compilation).
struct EffectInput {
    std::uint32_t source = 0;
    double gain = 1.0;

    friend bool operator==(const EffectInput&, const EffectInput&) = default;
};

struct EffectNodeDocument {
    std::uint32_t id = 0; // unique within the graph
    EffectKind kind = EffectKind::of(EffectKindTag::Input);
    // Values by key, in key order; a key left out takes its default.
    std::map<EffectParameterKey, double> parameters;
    std::vector<EffectInput> inputs;

    // The lowest schema version under which this node is valid: the kind's
    // first version, raised by any key the node sets that came later (an
    // echo's width, low_cut_hz, high_cut_hz or stereo_offset_ms need 5; a
    // stereo width's gain_db or image keys 18 …). Never fails.
    [[nodiscard]] std::uint32_t minimum_schema() const noexcept;

    friend bool operator==(const EffectNodeDocument&, const EffectNodeDocument&) = default;
};

struct EffectGraphDocument {
    std::uint32_t schema_version = 1;      // 1 ..= 3 or 5 ..= 18 compile
    std::vector<EffectNodeDocument> nodes; // document order, 1 ..= 64 nodes
    std::uint32_t output = 0;              // the id of the output node

    friend bool operator==(const EffectGraphDocument&, const EffectGraphDocument&) = default;
};

} // namespace fx_core
