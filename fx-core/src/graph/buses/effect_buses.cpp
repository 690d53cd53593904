// The checks, latencies and storage of an engine's effect buses.
#include <fx_core/graph/buses/effect_buses.hpp>

#include <fx_core/graph/plan/compiled_effect_graph.hpp>
#include <fx_core/graph/plan/history_storage.hpp>

#include <algorithm>

namespace fx_core {
namespace effect_buses_detail {

// A node whose processor delays its output: only graphs holding one need a
// latency plan.
bool bears_latency(const EffectNodeDocument& node) noexcept {
    switch (node.kind.tag()) {
    case EffectKindTag::Saturation:
    case EffectKindTag::TruePeakLimiter:
    case EffectKindTag::HarmonicDrive:
        return true;
    case EffectKindTag::Expander:
        // An expander without lookahead passes audio undelayed, so it needs no latency plan.
        return node.kind.lookahead() != ExpanderLookahead::Off;
    default:
        return false;
    }
}

std::uint64_t graph_latency(const EffectGraphDocument& graph) {
    // Spares the compile for graphs in which no node delays its output.
    if (std::ranges::none_of(graph.nodes, bears_latency)) {
        return 0;
    }
    const auto compiled = compile(graph);
    // The buses passed `check`, so every graph compiles.
    return compiled ? compiled->plan_latency(graph).total : 0;
}

// A result of 2^61 frames or more cannot be laid out as bytes.
constexpr std::uint64_t alignment_frames_bound = std::uint64_t{1} << 61;

} // namespace effect_buses_detail

// Stops at the first failure, and tests the bus count before the search and compiles so that an
// oversized list costs little.
std::expected<void, EffectGraphError> EffectBuses::check(std::size_t track_count) const {
    if (buses.size() > max_effect_buses) {
        return std::unexpected(EffectGraphError{EffectGraphError::Limit{}});
    }
    std::vector<EffectBusTarget> seen;
    seen.reserve(buses.size());
    std::size_t nodes = 0;
    for (const EffectBus& each : buses) {
        if (std::ranges::find(seen, each.bus) != seen.end()) {
            return std::unexpected(EffectGraphError::invalid("duplicate effect bus"));
        }
        seen.push_back(each.bus);
        // Tracks count from 0, so with 4 tracks the last valid one is 3. The track number of a
        // master bus is not looked at.
        if (each.bus.kind == EffectBusTarget::Kind::Track && each.bus.track >= track_count) {
            return std::unexpected(EffectGraphError::invalid("unknown effect track"));
        }
        // Compiled only to learn whether it can be; the result is dropped.
        if (auto compiled = compile(each.graph); !compiled) {
            return std::unexpected(std::move(compiled.error()));
        }
        // The node limit applies to the sum over all buses, not to each graph.
        nodes += each.graph.nodes.size();
        if (nodes > max_effect_bus_nodes) {
            return std::unexpected(EffectGraphError{EffectGraphError::Limit{}});
        }
    }
    return {};
}

// Expects buses that passed check(): a graph that fails to compile would count as latency 0.
// Tracks without a bus keep 0.
EffectBusLatencies EffectBuses::latency_setup(std::size_t track_count) const {
    EffectBusLatencies latencies;
    latencies.track_count = track_count;
    // Capped so that a huge track count cannot force a huge table; track_count itself is kept in
    // full.
    latencies.track_latencies.assign(std::min(track_count, max_effect_bus_tracks), 0);
    for (const EffectBus& each : buses) {
        const std::uint64_t frames = effect_buses_detail::graph_latency(each.graph);
        if (each.bus.kind == EffectBusTarget::Kind::Master) {
            latencies.master_latency = frames;
        } else if (each.bus.track < latencies.track_latencies.size()) {
            latencies.track_latencies[each.bus.track] = frames;
        }
    }
    // Taking the maximum of an empty range is undefined, hence the separate case for no tracks.
    latencies.maximum_track_latency =
        latencies.track_latencies.empty() ? 0 : std::ranges::max(latencies.track_latencies);
    return latencies;
}

// Checks before measuring, because latency_setup() has no way to report an error.
std::expected<EffectBusLatencies, EffectGraphError>
EffectBuses::validate(std::size_t track_count) const {
    if (auto checked = check(track_count); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return latency_setup(track_count);
}

// Adds the delay memory that lines the tracks up with the slowest one to the history of every bus
// graph. Tracks with latencies 100, 40 and 0 need 3 x 100 - 140 = 160 alignment frames. The master
// latency plays no part in this, since it delays all tracks alike.
std::expected<std::uint64_t, EffectGraphError> EffectBuses::storage_bytes(std::size_t track_count,
                                                                          float sample_rate) const {
    const auto latencies = validate(track_count);
    if (!latencies) {
        return std::unexpected(latencies.error());
    }
    const auto limit = [] {
        return std::unexpected(EffectGraphError{EffectGraphError::Limit{}});
    };

    std::uint64_t all_tracks = 0;
    // Multiplies by the full track count, including tracks beyond the capped table, so the product
    // is checked for overflow.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(track_count),
                               latencies->maximum_track_latency, &all_tracks)) {
        return limit();
    }
    std::uint64_t own = 0;
    for (const std::uint64_t each : latencies->track_latencies) {
        if (__builtin_add_overflow(own, each, &own)) {
            return limit();
        }
    }
    // Guards the unsigned subtraction below, which would wrap to a huge count.
    if (own > all_tracks) {
        return limit();
    }
    const std::uint64_t alignment_frames = all_tracks - own;
    if (alignment_frames >= effect_buses_detail::alignment_frames_bound ||
        alignment_frames > max_effect_alignment_frames) {
        return limit();
    }

    std::uint64_t total = alignment_frames * effect_alignment_frame_bytes;
    for (const EffectBus& each : buses) {
        const auto graph = history_bytes(each.graph, sample_rate);
        if (!graph) {
            return std::unexpected(graph.error());
        }
        // Tested after each graph, so the sum stops at the first bus that passes the limit.
        if (__builtin_add_overflow(total, *graph, &total) || total > max_effect_storage_bytes) {
            return limit();
        }
    }
    return total;
}

} // namespace fx_core
