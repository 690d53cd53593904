// The latency plan of a compiled effect graph.
#include <fx_core/graph/plan/compiled_effect_graph.hpp>

#include "graph/kind_registry.hpp"

#include <algorithm>

namespace fx_core {

// Walks the nodes in compiled order and gives each one an arrival time: that of its latest input
// plus the node's own latency. The output node's arrival is the total, and a graph without any
// latency gets an empty plan.
EffectLatencyPlan CompiledEffectGraph::plan_latency(const EffectGraphDocument& document) const {
    const std::size_t count = document.nodes.size();
    const bool any_latency = std::ranges::any_of(
        document.nodes, [](const EffectNodeDocument& node) { return node_latency(node.kind) > 0; });
    if (!any_latency) {
        return {};
    }
    std::vector<std::uint64_t> arrival(count, 0);
    EffectLatencyPlan plan;
    plan.compensations.resize(count);
    for (const std::size_t n : order) {
        std::uint64_t base = 0;
        for (const EffectConnection& connection : inputs[n]) {
            base = std::max(base, arrival[connection.source]);
        }
        // Inputs arriving at 0 and 64 give compensations 64 and 0, one per connection in order.
        // When all arrive together the list stays empty, and build_node then makes no delay lines.
        const bool misaligned = std::ranges::any_of(
            inputs[n], [&](const EffectConnection& c) { return arrival[c.source] < base; });
        if (misaligned) {
            for (const EffectConnection& connection : inputs[n]) {
                plan.compensations[n].push_back(base - arrival[connection.source]);
            }
        }
        arrival[n] = base + node_latency(document.nodes[n].kind);
    }
    plan.total = arrival[output];
    return plan;
}

} // namespace fx_core
