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

// Every parameter (up to the slot count) advanced one frame, the slots past
// them 0. Built in place of value-initialised slots that are then
// overwritten: that zeroing was a string store on every node and frame.
[[nodiscard]] ParameterSlots stepped_slots(std::span<SmoothedParameter> parameters) noexcept {
    const std::size_t count = std::min(parameters.size(), parameter_slot_count);
    std::array<double, parameter_slot_count> values;
    for (std::size_t i = 0; i < parameter_slot_count; ++i) {
        values[i] = i < count ? parameters[i].smoother.advance_one() : 0.0;
    }
    return ParameterSlots{values, count};
}

} // namespace

void EffectGraphRuntime::apply_smoothed_parameters(EffectRuntimeNode& node) noexcept {
    // A studio node takes its whole list unadvanced and steps it itself.
    if (node.tag == RuntimeNodeTag::Studio) {
        processor_of<StudioNode>(node).set_parameters(node.parameters);
        return;
    }
    if (node.parameters.empty()) {
        return; // an input hands nothing on
    }
    const ParameterSlots slots = stepped_slots(node.parameters);
    switch (node.tag) {
    case RuntimeNodeTag::Input:
    case RuntimeNodeTag::Gain:
    case RuntimeNodeTag::Mixer:
        // Gain and mixer read their current values while processing.
        return;
    case RuntimeNodeTag::Equalizer:
        processor_of<EqualizerNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::Echo:
        processor_of<EchoNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::Reverb:
        processor_of<ReverbNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::StereoWidth:
        processor_of<StereoWidthNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::LinkedBusDynamics:
        processor_of<LinkedBusDynamicsNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::Compressor:
        processor_of<CompressorNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::SoftClipper:
        (void)processor_of<SoftClipperNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::Chorus:
        (void)processor_of<ChorusNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::Phaser:
        (void)processor_of<PhaserNode>(node).set_parameters(slots);
        return;
    case RuntimeNodeTag::Studio:
        // Handed on above.
        return;
    }
}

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
    SmoothedParameter& parameter = nodes_[address->node].parameters[address->parameter];
    const auto mapped = parameter.descriptor.map_value(value);
    LUTMORA_INVARIANT(mapped.has_value(), "finite target and host-bound descriptor");
    if (std::isfinite(*mapped)) {
        (void)parameter.smoother.set_target(*mapped);
    }
    return {true, *mapped};
}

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
    if (document.schema_version != schema_version_ || document.nodes.size() != nodes_.size() ||
        nodes_[output_].id != document.output) {
        return false;
    }
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const EffectNodeDocument& wanted = document.nodes[n];
        const EffectRuntimeNode& running = nodes_[n];
        const std::vector<EffectConnection>& connections = connections_[n];
        if (!EffectKind::same_structure(wanted.kind, running.kind) || wanted.id != running.id ||
            wanted.inputs.size() != connections.size()) {
            return false;
        }
        for (std::size_t j = 0; j < connections.size(); ++j) {
            if (wanted.inputs[j].source != nodes_[connections[j].source].id ||
                !same_bits(wanted.inputs[j].gain, connections[j].gain)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace fx_core
