// Building an effect graph runtime from its prepared plan.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "graph/kind_registry.hpp"

#include <base_core/invariant.hpp>
#include <base_core/overloaded.hpp>

#include <array>
#include <new>
#include <stdexcept>

namespace fx_core {
namespace {

// The processor a layout describes, built from the node's bound values.
ProcessorState build_processor(const EffectNodePlan& plan, std::span<const double> values,
                               float sample_rate) noexcept {
    // The visit goes by the planned layout, while the kind is stored beside it in the plan. Each
    // handler therefore first checks that the two still agree, as the processor is sized from the
    // layout but later code reads the kind.
    return std::visit(
        base_core::Overloaded{
            [&](const StatelessLayout&) -> ProcessorState {
                // Three kinds share this layout, so the tag may be any of them. They need no
                // processor object: with_frame_routine computes their output from the input and
                // the node's smoothed parameters.
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Input ||
                                      plan.kind.tag() == EffectKindTag::Gain ||
                                      plan.kind.tag() == EffectKindTag::Mixer,
                                  "the borrowed document retains its validated processor layout");
                return NoProcessor{};
            },
            [&](const EqualizerLayout& layout) -> ProcessorState {
                // The band shape is held by both the kind and the layout, so matching tags alone
                // would not prove that they describe the same equalizer.
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Equalizer &&
                                      plan.kind.band_shape() == layout.shape,
                                  "the borrowed document retains its validated processor layout");
                return EqualizerNode(layout.shape, values, sample_rate);
            },
            [&](const EchoLayout& layout) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Echo,
                                  "the borrowed document retains its validated processor layout");
                // The frame count comes from the plan and is not worked out again, so the node is
                // built with the length that layout_storage counted.
                return EchoNode(layout.frames, values, sample_rate);
            },
            [&](const ReverbLayout& layout) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Reverb,
                                  "the borrowed document retains its validated processor layout");
                return ReverbNode(layout.buffers, values);
            },
            [&](const StereoWidthLayout&) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::StereoWidth,
                                  "the borrowed document retains its validated processor layout");
                return StereoWidthNode(sample_rate, values);
            },
            [&](const LinkedBusDynamicsLayout&) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::LinkedBusDynamics,
                                  "the borrowed document retains its validated processor layout");
                return LinkedBusDynamicsNode::from_values(values, sample_rate);
            },
            [&](const CompressorLayout&) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Compressor,
                                  "the borrowed document retains its validated processor layout");
                return CompressorNode(values, sample_rate);
            },
            [&](const SoftClipperLayout& layout) -> ProcessorState {
                // The mode must match too, because node_state_shape_matches later tests the
                // running clipper against the mode its kind names.
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::SoftClipper &&
                                      plan.kind.clipper_mode() == layout.mode,
                                  "the borrowed document retains its validated processor layout");
                return SoftClipperNode(layout.mode, values);
            },
            [&](const ChorusLayout& layout) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Chorus,
                                  "the borrowed document retains its validated processor layout");
                return ChorusNode(layout.frames, values, sample_rate);
            },
            [&](const StudioLayout& layout) -> ProcessorState {
                // Many kinds arrive here with the same layout type, so the check goes through the
                // studio mapping: the kind must have one, and it must lead to the studio kind in
                // the spec.
                LUTMORA_INVARIANT(studio_mapping(plan.kind).has_value() &&
                                      studio_mapping(plan.kind)->kind == layout.spec.kind,
                                  "the borrowed document retains its validated processor layout");
                return StudioNode(layout.spec, values);
            },
            [&](const PhaserLayout& layout) -> ProcessorState {
                LUTMORA_INVARIANT(plan.kind.tag() == EffectKindTag::Phaser &&
                                      plan.kind.stages() == layout.stages,
                                  "the borrowed document retains its validated processor layout");
                return PhaserNode(layout.stages, values, sample_rate);
            },
        },
        plan.layout);
}

// Builds the parameters first, then the processor from their values, then the shape from the
// finished node, since live_state_shape reads the node. All plans are passed in because a
// connection names its source by index, and the source's id has to be looked up.
EffectRuntimeNode build_node(const EffectNodePlan& plan, std::span<const EffectNodePlan> plans,
                             std::span<const EffectConnection> connections, float sample_rate) {
    EffectRuntimeNode node;
    node.tag = runtime_tag_of(plan.kind.tag());
    node.sample_rate = sample_rate;
    node.kind = plan.kind;
    node.id = plan.id;
    node.parameters.reserve(plan.parameters.size());
    // The array below has max_kind_parameters slots and the loop writes it by index, so a longer
    // list must be stopped here.
    LUTMORA_INVARIANT(plan.parameters.size() <= max_kind_parameters,
                      "a node binds the parameters of its kind");
    std::array<double, max_kind_parameters> values{};
    for (std::size_t i = 0; i < plan.parameters.size(); ++i) {
        const BoundParameter& bound = plan.parameters[i];
        // The same bound value goes to the smoother and into `values`, so the processor is
        // constructed from the numbers its parameters are bound to.
        node.parameters.push_back(
            SmoothedParameter::bound(bound.descriptor, bound.value, sample_rate));
        values[i] = bound.value;
    }
    // Only the filled part is handed on: a node with 3 parameters passes 3 values, not the zeros
    // behind them.
    node.state =
        build_processor(plan, std::span(values).first(plan.parameters.size()), sample_rate);
    // The shape the storage was planned for, for the kinds checked before an
    // exchange.
    node.shape = live_state_shape(node).value_or(NodeStateShape{});
    // The loop below pairs compensation i with connection i. An empty list means that the inputs
    // are already aligned.
    LUTMORA_INVARIANT(plan.compensations.empty() || plan.compensations.size() == connections.size(),
                      "a node's compensations follow its connections");
    node.delays.reserve(plan.compensations.size());
    for (std::size_t i = 0; i < plan.compensations.size(); ++i) {
        // A compensation of 0 still adds an entry, so delays[i] keeps belonging to connection i,
        // as sum_inputs expects. The source's id is stored instead of its index because
        // exchange_delays compares lines across two runtimes, where the same node may stand at
        // different positions.
        node.delays.emplace_back(plan.compensations[i], plans[connections[i].source].id);
    }
    return node;
}

} // namespace

std::expected<EffectGraphRuntime, EffectGraphError>
EffectGraphRuntime::build(PreparedEffectGraph prepared) noexcept {
    const std::size_t count = prepared.nodes.size();
    // Everything below indexes these lists by node, and processing reads the output node's frame
    // without a further check, so the sizes and the output index are settled here once.
    LUTMORA_INVARIANT(count == prepared.compiled.inputs.size() &&
                          count == prepared.compiled.order.size() &&
                          prepared.compiled.output < count,
                      "one validated layout per node");
    try {
        EffectGraphRuntime runtime;
        runtime.nodes_.reserve(count);
        for (std::size_t n = 0; n < count; ++n) {
            runtime.nodes_.push_back(build_node(prepared.nodes[n], prepared.nodes,
                                                prepared.compiled.inputs[n], prepared.sample_rate));
        }
        // Holds the last frame of each node. process_frame reads its sources from it, and
        // process_block refreshes it after each piece.
        runtime.outputs_.assign(count, StereoFrame{});
        // Each node has a stretch of its own, so its output stays readable for every later node in
        // the order. With pieces of 64 frames, 5 nodes would take 320 entries.
        runtime.piece_outputs_.assign(count * block_piece_frames, StereoFrame{});
        // One piece is enough for all nodes: they run one after another, and each overwrites it
        // with its own summed inputs before reading it.
        runtime.piece_inputs_.assign(block_piece_frames, StereoFrame{});
        runtime.order_.assign(prepared.compiled.order.begin(), prepared.compiled.order.end());
        runtime.connections_.reserve(count);
        // Keeps the connections in their compiled order, which the compensations of each node
        // follow.
        for (const auto& inputs : prepared.compiled.inputs) {
            runtime.connections_.emplace_back(inputs.begin(), inputs.end());
        }
        runtime.output_ = prepared.compiled.output;
        runtime.latency_ = prepared.latency;
        runtime.history_bytes_ = prepared.history_bytes;
        runtime.sample_rate_ = prepared.sample_rate;
        runtime.schema_version_ = prepared.schema_version;
        // A starting value only: set_tempo can change it, and inherit_state replaces it with the
        // tempo of the old runtime.
        runtime.tempo_ = initial_tempo;
        return runtime;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Whatever was built is gone again; the caller releases its reservation.
    return std::unexpected(EffectGraphError{EffectGraphError::Storage{
        dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow)}});
}

} // namespace fx_core
