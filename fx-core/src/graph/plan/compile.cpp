// Compilation of effect graph documents: the rules in their order, and the
// processing order.
#include <fx_core/graph/plan/compiled_effect_graph.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace fx_core {
namespace {

// Turns a graph document into connections between node positions, plus an order in which each node
// follows its sources. A first pass checks the nodes and maps their ids to positions, a second
// resolves the connections, and the sort then exposes cycles. The first broken rule ends the work
// with its error, so the sequence of checks decides which error a document with several faults
// reports. Validation and latency queries run the same compilation in full.
constexpr double max_connection_gain = 4.0;

[[nodiscard]] bool is_supported_schema(std::uint32_t version) noexcept {
    // Version 4 is refused, as are 0 and anything above 18.
    return (version >= 1 && version <= 3) || (version >= 5 && version <= 18);
}

[[nodiscard]] EffectGraphError unsupported_schema() {
    return EffectGraphError{EffectGraphError::UnsupportedSchema{}};
}

[[nodiscard]] EffectGraphError limit() {
    return EffectGraphError{EffectGraphError::Limit{}};
}

// The node's structural setting, where compilation bounds it.
[[nodiscard]] std::expected<void, EffectGraphError> check_setting(const EffectKind& kind) {
    if (kind.tag() == EffectKindTag::Echo) {
        const float capacity = kind.maximum_delay_ms();
        // Written as a negated conjunction so that a NaN capacity fails as well.
        if (!(std::isfinite(capacity) && capacity >= min_echo_capacity_ms &&
              capacity <= max_echo_capacity_ms)) {
            return std::unexpected(EffectGraphError::invalid("echo capacity must be1..=5000ms"));
        }
    }
    if (kind.tag() == EffectKindTag::Phaser &&
        (kind.stages() < min_phaser_stages || kind.stages() > max_phaser_stages)) {
        return std::unexpected(EffectGraphError::invalid("phaser stages must be 2..=12"));
    }
    return {};
}

// Rejects where resolving a parameter would clamp or round: an integer parameter of 3.5 fails even
// when 3 and 4 are both in range.
[[nodiscard]] bool inside_domain(const EffectParameterDescriptor& descriptor, double value) {
    return std::isfinite(value) && value >= descriptor.minimum && value <= descriptor.maximum &&
           (!descriptor.integer || value == std::trunc(value));
}

[[nodiscard]] std::expected<void, EffectGraphError>
check_parameters(const EffectNodeDocument& node) {
    const auto descriptors = node.kind.parameter_descriptors();
    // Only parameters present in the document are checked; leaving one out is not an error here.
    for (const auto& [key, value] : node.parameters) {
        const auto found = std::ranges::find(descriptors, key, &EffectParameterDescriptor::key);
        if (found == descriptors.end()) {
            return std::unexpected(EffectGraphError::invalid("parameter does not belong to node"));
        }
        if (!inside_domain(*found, value)) {
            return std::unexpected(EffectGraphError::invalid("physical parameter outside domain"));
        }
    }
    return {};
}

// Kahn's algorithm; the ready set is ordered by node id.
[[nodiscard]] std::vector<std::size_t> processing_order(const EffectGraphDocument& document,
                                                        const CompiledEffectGraph& compiled) {
    const std::size_t count = document.nodes.size();
    std::vector<std::size_t> pending(count);
    // Pairs sort by id first, so of several ready nodes the lowest id goes first, wherever it
    // stands in the document.
    std::set<std::pair<std::uint32_t, std::size_t>> ready;
    for (std::size_t n = 0; n < count; ++n) {
        // Counts connections, not distinct sources. A node fed twice by the same source starts at
        // 2, and the loop below takes off both when that source is removed.
        pending[n] = compiled.inputs[n].size();
        if (pending[n] == 0) {
            ready.emplace(document.nodes[n].id, n);
        }
    }
    std::vector<std::size_t> order;
    order.reserve(count);
    while (!ready.empty()) {
        const std::size_t removed = ready.begin()->second;
        ready.erase(ready.begin());
        order.push_back(removed);
        for (std::size_t n = 0; n < count; ++n) {
            for (const EffectConnection& connection : compiled.inputs[n]) {
                // The decrement sits behind the source test, so only connections from the removed
                // node are counted down.
                if (connection.source == removed && --pending[n] == 0) {
                    ready.emplace(document.nodes[n].id, n);
                }
            }
        }
    }
    // Nodes on a cycle, or fed by one, never count down to zero and are missing here. The caller
    // recognises this by the shorter length.
    return order;
}

} // namespace

std::expected<CompiledEffectGraph, EffectGraphError> compile(const EffectGraphDocument& document) {
    if (!is_supported_schema(document.schema_version)) {
        return std::unexpected(unsupported_schema());
    }
    if (document.nodes.empty() || document.nodes.size() > max_effect_graph_nodes) {
        return std::unexpected(limit());
    }

    std::map<std::uint32_t, std::size_t> index_of;
    std::size_t input_nodes = 0;
    std::size_t connections = 0;
    for (std::size_t n = 0; n < document.nodes.size(); ++n) {
        const EffectNodeDocument& node = document.nodes[n];
        // A node may need a newer schema than the document declares, which gives the same error as
        // an unsupported version.
        if (document.schema_version < node.minimum_schema()) {
            return std::unexpected(unsupported_schema());
        }
        // emplace leaves an existing entry alone and reports false, which reveals a repeated id.
        if (!index_of.emplace(node.id, n).second) {
            return std::unexpected(EffectGraphError::invalid("duplicate node identity"));
        }
        if (auto checked = check_setting(node.kind); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        if (auto checked = check_parameters(node); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        if (node.kind.tag() == EffectKindTag::Input) {
            if (!node.inputs.empty()) {
                return std::unexpected(
                    EffectGraphError::invalid("input node cannot receive connections"));
            }
            ++input_nodes;
            continue;
        }
        connections += node.inputs.size();
        // A running total over all nodes, so the limit applies to the whole graph and not to a
        // single node.
        if (connections > max_effect_graph_connections) {
            return std::unexpected(limit());
        }
    }
    // Tested after the loop, so it catches both no input node and several, and any error in a
    // single node is reported first.
    if (input_nodes != 1) {
        return std::unexpected(
            EffectGraphError::invalid("graph requires exactly one stereo input"));
    }
    const auto output = index_of.find(document.output);
    if (output == index_of.end()) {
        return std::unexpected(EffectGraphError::invalid("unknown output identity"));
    }

    CompiledEffectGraph compiled;
    compiled.output = output->second;
    compiled.inputs.resize(document.nodes.size());
    // Ids are resolved only once the map is complete, so a node may take input from one listed
    // after it.
    for (std::size_t n = 0; n < document.nodes.size(); ++n) {
        for (const EffectInput& input : document.nodes[n].inputs) {
            // Both ends of the range are allowed, and negative gains are valid. NaN and infinity
            // fail.
            if (!(std::isfinite(input.gain) && std::fabs(input.gain) <= max_connection_gain)) {
                return std::unexpected(EffectGraphError::invalid("connection gain outside-4..=4"));
            }
            const auto source = index_of.find(input.source);
            if (source == index_of.end()) {
                return std::unexpected(EffectGraphError::invalid("unknown connection source"));
            }
            compiled.inputs[n].push_back(EffectConnection{source->second, input.gain});
        }
    }
    compiled.order = processing_order(document, compiled);
    // A node connected to itself counts as a cycle too: its own connection keeps it from ever
    // becoming ready.
    if (compiled.order.size() != document.nodes.size()) {
        return std::unexpected(EffectGraphError::invalid("graph contains a cycle"));
    }
    return compiled;
}

std::expected<void, EffectGraphError> validate(const EffectGraphDocument& document) {
    auto compiled = compile(document);
    if (!compiled) {
        return std::unexpected(std::move(compiled.error()));
    }
    return {};
}

std::expected<std::uint64_t, EffectGraphError> latency(const EffectGraphDocument& document) {
    auto compiled = compile(document);
    if (!compiled) {
        return std::unexpected(std::move(compiled.error()));
    }
    // The plan is given the document that was just compiled, because the compiled graph refers to
    // nodes by their position in it.
    return compiled->plan_latency(document).total;
}

} // namespace fx_core
