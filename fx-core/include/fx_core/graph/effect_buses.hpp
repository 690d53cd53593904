// The insert-effect buses of an engine: which signal each bus processes and
// the effect graph that processes it, with the compact JSON text the
// engine's scene document embeds.
#pragma once

#include <fx_core/graph/effect_graph_document.hpp>
#include <fx_core/graph/effect_graph_error.hpp>

#include <cstdint>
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

// The buses of an engine's insert chains, in the order given; usually none.
struct EffectBuses {
    std::vector<EffectBus> buses;

    [[nodiscard]] bool empty() const noexcept { return buses.empty(); }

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

// The reason an engine refuses every effect bus while it has no effect
// graph runtime to run them.
inline constexpr const char* effect_buses_unavailable =
    "effect buses are not available in this build";

} // namespace fx_core
