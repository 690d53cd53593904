// The engine's insert chains: an effect graph per track bus, run on the
// track before it is mixed, an optional graph on the master bus, and the
// delays that line the tracks up with the slowest track bus.
//
// Everything is prepared and paid for once, during cold construction (or by
// an effect handoff prepared off the render thread): rendering through a
// chain uses only the 256-frame scratch planes built here.
#pragma once

#include <synth_core/synth/latency/alignment_delay.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>
#include <fx_core/graph/effect_graph_error.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>
#include <fx_core/graph/runtime/prepared_effect_graph.hpp>

#include <dsp_core/memory/resources.hpp>
#include <dsp_core/memory/storage.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

// The storage of a chain before any bus: the record and its two scratch
// planes.
inline constexpr dsp_core::StorageSize insert_chain_base_storage{2232, 3};
// A track bus's runtime is boxed into its track.
inline constexpr dsp_core::StorageSize insert_chain_track_box_storage{120, 1};
// The record of one alignment delay.
inline constexpr std::uint64_t insert_chain_delay_record_bytes = 336;
// Every bus's histories and buffers and the alignment lines together.
inline constexpr std::uint64_t insert_chain_buffer_limit_bytes = std::uint64_t{128} << 20;
// The frames of each scratch plane: a segment's length at most.
inline constexpr std::size_t insert_chain_scratch_frames = 256;

// One bus, prepared for the engine's rate.
struct PreparedBus {
    fx_core::EffectBusTarget target;
    fx_core::PreparedEffectGraph graph;
};

// What InsertChain::prepare works out: every bus prepared, the alignment of
// each track, and what all of it costs.
struct PreparedInsertChain {
    std::vector<PreparedBus> buses; // in bus order
    // One per track when a track bus has latency, else empty.
    std::vector<latency::LatencyPlan> alignment;
    std::size_t scratch_frames = 0; // 256 when any bus exists, else 0
    dsp_core::StorageSize storage;
    std::uint64_t buffer_bytes = 0;
    std::uint64_t latency = 0; // master latency + the largest track-bus latency
};

// The chain record of an engine (at most one).
class InsertChain {
public:
    // A chain reserves its storage as one whole and keeps the reservation
    // beside the record, so that an exchange hands both over together.
    using Reservation = std::optional<dsp_core::Reservation>;

    // Validates the buses for `track_count` tracks (EffectBuses::validate)
    // and prepares each graph for `sample_rate`: 2232 bytes and 3
    // allocations, each graph's storage and, for a track bus, 120 bytes and
    // 1 allocation more; when a track bus has latency, a delay for each
    // track of (largest track-bus latency - its own) frames (its line
    // bytes and one allocation when it has a line), 336 bytes a delay and
    // one allocation for their list. The graphs' histories and the lines
    // must stay within 128 MiB (Limit); an overflow is Layout
    // CapacityOverflow; a delay design refusal is its Layout error.
    [[nodiscard]] static std::expected<PreparedInsertChain, fx_core::EffectGraphError>
    prepare(const fx_core::EffectBuses& buses, std::size_t track_count, float sample_rate);

    // The record of a prepared chain whose runtimes were built: the master
    // runtime (if any), the alignment delays from their plans, the scratch
    // planes. Allocates; cold side only.
    [[nodiscard]] static InsertChain assemble(std::optional<fx_core::EffectGraphRuntime> master,
                                              const PreparedInsertChain& prepared);

    // For every index below both delay counts where the two delays have the
    // same latency and delay, exchanges them whole, so that `next` goes on
    // with the frames `old` stored. Allocates nothing.
    static void swap_matching_delays(InsertChain& next, InsertChain& old) noexcept;

    [[nodiscard]] bool is_silent() const noexcept;

    std::optional<fx_core::EffectGraphRuntime> master;
    std::vector<latency::AlignmentDelay> alignment; // by track index
    std::vector<float> scratch_left;
    std::vector<float> scratch_right;
    std::uint64_t latency = 0;
};

// Runs the planes `left` and `right` (one length) through `graph` in place
// after handing it `tempo` (ignored unless positive and finite), a piece
// of EffectGraphRuntime::block_piece_frames frames at a time through the
// graph's block call: the bits one frame at a time gives, with each node's
// kind chosen once a piece. Allocates nothing.
void run_graph(fx_core::EffectGraphRuntime& graph, double tempo, std::span<float> left,
               std::span<float> right) noexcept;

// Builds every bus of `prepared` (fx_core::EffectGraphRuntime::build), in
// bus order; the track runtimes come back boxed by track index (`track_count`
// entries), the master's beside them. The first build failure is returned.
struct BuiltBuses {
    std::vector<std::unique_ptr<fx_core::EffectGraphRuntime>> tracks;
    std::optional<fx_core::EffectGraphRuntime> master;
};
[[nodiscard]] std::expected<BuiltBuses, fx_core::EffectGraphError>
build_bus_runtimes(PreparedInsertChain& prepared, std::size_t track_count);

} // namespace synth_core
