// The insert-effect buses an engine description asks for, and the refusal
// of effect graphs.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace fx_core {

// Where a bus sits: on one track (by index) or on the master bus.
struct EffectBusTarget {
    enum class Kind : std::uint8_t { Master, Track };
    Kind kind = Kind::Master;
    std::uint8_t track = 0; // Track only

    friend bool operator==(const EffectBusTarget&, const EffectBusTarget&) = default;
};

// One effect bus. Its effect graph document joins this record together
// with the effect graph runtime that runs it.
struct EffectBus {
    EffectBusTarget bus;

    friend bool operator==(const EffectBus&, const EffectBus&) = default;
};

// The buses of an engine's insert chains, in the order given; usually none.
struct EffectBuses {
    std::vector<EffectBus> buses;

    [[nodiscard]] bool empty() const noexcept { return buses.empty(); }

    friend bool operator==(const EffectBuses&, const EffectBuses&) = default;
};

// Why an effect graph or a bus set was refused. The storage, limit, schema
// and sample-rate refusals of effect graphs join this record together with
// the effect graph runtime.
struct EffectGraphError {
    struct Invalid {
        std::string reason;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };

    std::variant<Invalid> value;

    friend bool operator==(const EffectGraphError&, const EffectGraphError&) = default;
};

// The reason an engine refuses every effect bus while it has no effect
// graph runtime to run them.
inline constexpr const char* effect_buses_unavailable =
    "effect buses are not available in this build";

// "invalid effect graph: " and the reason.
[[nodiscard]] std::string message(const EffectGraphError& error) noexcept;

// Invalid("…") with the reason quoted.
[[nodiscard]] std::string debug_form(const EffectGraphError& error) noexcept;

} // namespace fx_core
