// The running form of one effect graph: built once from a prepared graph,
// it processes one stereo frame per call on the render thread, glides its
// parameters towards the targets live control sets, and can hand its signal
// state to the runtime that replaces it.
//
// Every signal is kept finite and bounded: at each node boundary a sample is
// taken in binary64, a value that is not finite becomes 0 and a finite one
// is clamped to +-1e6, and only then rounded to binary32. A node's input is
// the sum of its connections, each source frame (delayed by the
// connection's alignment line, where it has one) times the connection's
// gain. Processing dispatches on the node's runtime tag with a switch; it
// never allocates, locks or fails.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/plan/compiled_effect_graph.hpp>
#include <fx_core/graph/runtime/effect_runtime_node.hpp>
#include <fx_core/graph/runtime/prepared_effect_graph.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace fx_core {

// The answer to a live control request: whether it was (or would be)
// accepted, and the value as mapped into the parameter's physical domain
// (the requested value when refused).
struct ControlResult {
    bool accepted = false;
    double value = 0.0;

    friend bool operator==(const ControlResult&, const ControlResult&) = default;
};

class EffectGraphRuntime {
public:
    // The tempo a runtime starts with, in beats per minute.
    static constexpr double initial_tempo = 120.0;

    // Allocates exactly the prepared storage and builds every node with its
    // parameters at their bound values, its processor state and its
    // alignment lines, all output frames zero and the tempo 120. A buffer
    // that cannot be allocated is returned as the Storage error (layout
    // CapacityOverflow) with nothing kept, so that the caller can release
    // what it reserved; a plan that preparation could not have made is a
    // program fault.
    [[nodiscard]] static std::expected<EffectGraphRuntime, EffectGraphError>
    build(PreparedEffectGraph prepared) noexcept;

    // One frame through every node in processing order; returns the output
    // node's frame.
    StereoFrame process_frame(float left, float right) noexcept;

    // The frames process_block runs each node over before the next node
    // takes them; a longer block runs in pieces of this length.
    static constexpr std::size_t block_piece_frames = 64;

    // Every frame of `frames` through the graph, in place: frame n becomes
    // the output node's frame for input frame n, bit for bit what n calls of
    // process_frame give, and the runtime is left as they would leave it.
    // Only the loops differ: each node runs a piece of frames (its input
    // sums, parameter steps and processing, frame by frame) before the next
    // node in processing order, so that its kind is chosen once per piece.
    void process_block(std::span<StereoFrame> frames) noexcept;

    [[nodiscard]] double tempo() const noexcept { return tempo_; }
    // Stores a positive finite tempo; any other value is ignored.
    void set_tempo(double bpm) noexcept;

    // Live control. The first node with `node_id`, its first parameter with
    // `key`: the value mapped into that parameter's physical domain becomes
    // its smoothing target (the glide starts with the next frame). A value
    // that is not finite, an unknown node or a key the node lacks changes
    // nothing and is refused.
    ControlResult set_parameter_target(std::uint32_t node_id, EffectParameterKey key,
                                       double value) noexcept;
    // The same lookup and mapping, storing nothing.
    [[nodiscard]] ControlResult resolve_parameter(std::uint32_t node_id, EffectParameterKey key,
                                                  double value) const noexcept;
    // True when `document` describes this running graph, so that it may be
    // applied as a control update: the same schema, node count, output,
    // and node by node the same structure (EffectKind::same_structure), id
    // and connections, the gains compared bit for bit. Parameter values are
    // not compared.
    [[nodiscard]] bool accepts_control_update(const EffectGraphDocument& document) const noexcept;

    // Clears every alignment line, processor state and output frame;
    // parameters keep their targets and currents.
    void reset() noexcept;
    // True when no alignment line holds a non-zero frame and every node's
    // state is at rest.
    [[nodiscard]] bool is_silent() const noexcept;

    // True when the two may exchange states: the same sample rate, and every
    // node of `next` that has a structurally equal node of the same id in
    // `old` matches it in state shape, build rate and parameter
    // descriptors.
    [[nodiscard]] static bool state_compatible(const EffectGraphRuntime& next,
                                               const EffectGraphRuntime& old) noexcept;
    // When compatible, carries the old signal state into `next`: matching
    // nodes swap processor states, alignment lines of the same source and
    // length and parameter smoothers, and the new document values become
    // the targets, so new values glide from where the old ones stood; `old`
    // is left with the fresh states and `next` takes its tempo. Returns
    // whether it did; nothing changes otherwise.
    static bool inherit_state(EffectGraphRuntime& next, EffectGraphRuntime& old) noexcept;
    // Whether the node's state still has the shape it was built for.
    [[nodiscard]] static bool node_state_shape_matches(const EffectRuntimeNode& node) noexcept;

    [[nodiscard]] std::span<const EffectRuntimeNode> nodes() const noexcept { return nodes_; }
    [[nodiscard]] std::span<const StereoFrame> outputs() const noexcept { return outputs_; }
    [[nodiscard]] std::span<const std::size_t> order() const noexcept { return order_; }
    [[nodiscard]] std::span<const std::vector<EffectConnection>> connections() const noexcept {
        return connections_;
    }
    [[nodiscard]] std::size_t output_index() const noexcept { return output_; }
    [[nodiscard]] std::uint64_t latency() const noexcept { return latency_; }
    [[nodiscard]] std::uint64_t history_bytes() const noexcept { return history_bytes_; }
    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint32_t schema_version() const noexcept { return schema_version_; }

private:
    EffectGraphRuntime() = default;

    // The sums of node `index`'s connections for as many frames as `sums`
    // holds, each source frame (as `source_frame` gives it for the source's
    // index and the frame's) through its alignment line where it has one,
    // bounded; `sums` holds at most `Frames` frames.
    template <std::size_t Frames, typename SourceFrame>
    void sum_inputs(std::size_t index, std::span<StereoFrame> sums,
                    SourceFrame source_frame) noexcept;
    // Node `index` over the first `count` frames of the piece: its inputs
    // from its sources' piece outputs (or `external`), its outputs into its
    // own.
    void run_piece(std::size_t index, std::span<const StereoFrame> external,
                   std::size_t count) noexcept;
    [[nodiscard]] std::span<StereoFrame> piece_of(std::size_t index) noexcept {
        return std::span(piece_outputs_).subspan(index * block_piece_frames, block_piece_frames);
    }

    std::vector<EffectRuntimeNode> nodes_;
    std::vector<StereoFrame> outputs_;
    // block_piece_frames output frames per node, and one piece of a node's
    // summed inputs: process_block's working frames.
    std::vector<StereoFrame> piece_outputs_;
    std::vector<StereoFrame> piece_inputs_;
    std::vector<std::size_t> order_;
    std::vector<std::vector<EffectConnection>> connections_;
    std::size_t output_ = 0;
    double tempo_ = initial_tempo;
    std::uint64_t latency_ = 0;
    std::uint64_t history_bytes_ = 0;
    float sample_rate_ = 0.0F;
    std::uint32_t schema_version_ = 0;
};

} // namespace fx_core
