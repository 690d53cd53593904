// Parameter smoothing and live control of the effect graph runtime.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include <base_core/invariant.hpp>
#include <base_core/same_bits.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <span>

namespace fx_core {
namespace {

using base_core::same_bits;

// Indices instead of pointers, so that the const resolve_parameter and the mutating
// set_parameter_target can share one lookup.
struct ParameterAddress {
    std::size_t node = 0;
    std::size_t parameter = 0;
};

// The first node with `node_id` and its first parameter with `key`.
[[nodiscard]] std::optional<ParameterAddress> locate(std::span<const EffectRuntimeNode> nodes,
                                                     std::uint32_t node_id,
                                                     EffectParameterKey key) noexcept {
    const auto node = std::ranges::find(nodes, node_id, &EffectRuntimeNode::id);
    if (node == nodes.end()) {
        return std::nullopt;
    }
    const auto& parameters = node->parameters;
    const auto parameter = std::ranges::find_if(
        parameters, [key](const SmoothedParameter& p) { return p.descriptor.key == key; });
    if (parameter == parameters.end()) {
        return std::nullopt;
    }
    return ParameterAddress{static_cast<std::size_t>(node - nodes.begin()),
                            static_cast<std::size_t>(parameter - parameters.begin())};
}

} // namespace

// Looks up the parameter, maps the value through its descriptor and makes the result the
// smoother's new target, so the change is reached by stepping and not at once. A value that is not
// finite or an unknown address gives false with the caller's value unchanged.
ControlResult EffectGraphRuntime::set_parameter_target(std::uint32_t node_id,
                                                       EffectParameterKey key,
                                                       double value) noexcept {
    if (!std::isfinite(value)) {
        return {false, value};
    }
    const auto address = locate(nodes_, node_id, key);
    if (!address) {
        return {false, value};
    }
    EffectRuntimeNode& node = nodes_[address->node];
    SmoothedParameter& parameter = node.parameters[address->parameter];
    const auto mapped = parameter.descriptor.map_value(value);
    LUTMORA_INVARIANT(mapped.has_value(), "finite target and host-bound descriptor");
    if (std::isfinite(*mapped)) {
        (void)parameter.smoother.set_target(*mapped);
        // Without this, run_piece would go on using the unstepped routine for a node at rest, and
        // the smoother would never move towards its new target.
        node.parameters_at_rest = false;
    }
    return {true, *mapped};
}

// Does the same lookup and mapping but changes nothing. It has no finite check of its own: a value
// that the descriptor cannot map comes back as false with the value as given.
ControlResult EffectGraphRuntime::resolve_parameter(std::uint32_t node_id, EffectParameterKey key,
                                                    double value) const noexcept {
    const auto address = locate(nodes_, node_id, key);
    if (!address) {
        return {false, value};
    }
    const auto mapped =
        nodes_[address->node].parameters[address->parameter].descriptor.map_value(value);
    if (!mapped) {
        return {false, value};
    }
    return {true, *mapped};
}

bool EffectGraphRuntime::accepts_control_update(
    const EffectGraphDocument& document) const noexcept {
    // The equal node counts make the indexing by position below valid. The output is compared by
    // id, since the runtime stores it as an index.
    if (document.schema_version != schema_version_ || document.nodes.size() != nodes_.size() ||
        nodes_[output_].id != document.output) {
        return false;
    }
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const EffectNodeDocument& wanted = document.nodes[n];
        const EffectRuntimeNode& running = nodes_[n];
        const std::vector<EffectConnection>& connections = connections_[n];
        // Nodes are matched by position, so a document with the same nodes in another order is
        // refused. Equal input counts are needed before the inner loop indexes both lists.
        if (!EffectKind::same_structure(wanted.kind, running.kind) || wanted.id != running.id ||
            wanted.inputs.size() != connections.size()) {
            return false;
        }
        for (std::size_t j = 0; j < connections.size(); ++j) {
            // The document names a source by id and the runtime by index. If a connection's source
            // is 2 and node 2 has id 17, the document must say 17. The gain must match as well,
            // because the runtime mixes with the copy it took when it was built.
            if (wanted.inputs[j].source != nodes_[connections[j].source].id ||
                !same_bits(wanted.inputs[j].gain, connections[j].gain)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace fx_core
