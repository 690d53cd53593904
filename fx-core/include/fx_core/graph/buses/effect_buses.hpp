// The insert-effect buses of an engine: which signal each bus processes and
// the effect graph that processes it, with the compact JSON text the
// engine's scene document embeds, and the three questions an engine asks of
// them before it builds anything: are they valid for its track count, how
// much latency each track's and the master's graph adds, and how much
// history storage all of it takes at its sample rate.
//
// Every question compiles the bus graphs again; they run on the control
// side only (engine construction and scene writing).
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace fx_core {

// Where a bus sits: on one track (by index) or on the master bus.
struct EffectBusTarget {
    enum class Kind : std::uint8_t { Master, Track };
    Kind kind = Kind::Master;
    std::uint8_t track = 0; // Track only

    [[nodiscard]] static constexpr EffectBusTarget master() noexcept { return {}; }
    [[nodiscard]] static constexpr EffectBusTarget on_track(std::uint8_t index) noexcept {
        return {Kind::Track, index};
    }

    friend bool operator==(const EffectBusTarget&, const EffectBusTarget&) = default;
};

struct EffectBus {
    EffectBusTarget bus;
    EffectGraphDocument graph;

    friend bool operator==(const EffectBus&, const EffectBus&) = default;
};

// 256 tracks and the master.
inline constexpr std::size_t max_effect_buses = 257;
// Summed over every bus graph.
inline constexpr std::size_t max_effect_bus_nodes = 1024;
// The tracks a bus can name (its index is 8 bits).
inline constexpr std::size_t max_effect_bus_tracks = 256;
// Frames of track alignment delay over all tracks.
inline constexpr std::uint64_t max_effect_alignment_frames = std::uint64_t{16} << 20;
// The alignment delays and every bus graph's storage together.
inline constexpr std::uint64_t max_effect_storage_bytes = std::uint64_t{128} << 20;
// One stereo binary32 frame of alignment delay.
inline constexpr std::uint64_t effect_alignment_frame_bytes = 8;

// The latency each bus adds, in frames.
struct EffectBusLatencies {
    // One entry for each of the first min(track count, 256) tracks: its
    // bus graph's total latency, 0 without a bus or latency.
    std::vector<std::uint64_t> track_latencies;
    std::size_t track_count = 0;
    std::uint64_t maximum_track_latency = 0; // 0 without tracks
    std::uint64_t master_latency = 0;        // 0 without a master bus

    friend bool operator==(const EffectBusLatencies&, const EffectBusLatencies&) = default;
};

// The buses of an engine's insert chains, in the order given; usually none.
struct EffectBuses {
    std::vector<EffectBus> buses;

    [[nodiscard]] bool empty() const noexcept { return buses.empty(); }

    // Succeeds when the buses suit an engine of `track_count` tracks. The
    // first failure decides: more than 257 buses (Limit) before any bus is
    // looked at; then bus by bus in list order, a target seen before
    // ("duplicate effect bus"), a track at or past `track_count` ("unknown
    // effect track"), the graph's compile error unchanged, and the node
    // count summed so far above 1024 (Limit).
    [[nodiscard]] std::expected<void, EffectGraphError> check(std::size_t track_count) const;

    // `check`, then `latency_setup`.
    [[nodiscard]] std::expected<EffectBusLatencies, EffectGraphError>
    validate(std::size_t track_count) const;

    // The latencies of buses that passed `check`. Only a graph with a
    // latency-bearing node (saturation, true-peak limiter, harmonic drive,
    // an expander with lookahead) is compiled and planned; every other bus
    // adds 0.
    [[nodiscard]] EffectBusLatencies latency_setup(std::size_t track_count) const;

    // The bytes of effect storage at `sample_rate`: the alignment delays
    // that line every track up with the slowest track bus (8 bytes a frame,
    // at most 16 Mi frames in all, else Limit) plus every graph's
    // compensation and history storage (its errors unchanged: SampleRate,
    // Limit above 64 MiB, Layout). A running total above 128 MiB is Limit.
    // `check` runs first and its error is returned.
    [[nodiscard]] std::expected<std::uint64_t, EffectGraphError>
    storage_bytes(std::size_t track_count, float sample_rate) const;

    // The compact JSON text: no whitespace, members in field order,
    // parameters by key name in key order, kinds with a setting as an
    // object named after the kind; numbers in their shortest round-trip
    // digits (plain for decimal exponents -5 ..= 15, or -6 ..= 12 for the
    // binary32 echo capacity, else as 1e+16), zero as 0.0 or -0.0, and a
    // value that is not finite as null. The text enters the scene digest,
    // so it is reproduced byte for byte. Nothing is validated.
    [[nodiscard]] std::string to_json() const;

    friend bool operator==(const EffectBuses&, const EffectBuses&) = default;
};

} // namespace fx_core
