// The index a node's event buffer keeps over its events (1 ..= 64 events
// of 152 bytes): from 4 events on, a budget of 40 × P bytes (P the smallest
// power of two not below 64 × events) holds 32 bytes of entries per event
// and, in the rest, 16-byte slots, of which the largest power of two is
// addressed through a mask. Fewer than 4 events need no index.
#pragma once

#include <cstdint>
#include <expected>

namespace synth_core::modular {

struct EventIndexLayout {
    std::uint64_t events = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t entry_bytes = 0;
    std::uint64_t slots = 0;
    std::uint64_t slot_bytes = 0;
    std::uint64_t mask = 0;
    std::uint64_t capacity = 0;
    friend constexpr bool operator==(const EventIndexLayout&, const EventIndexLayout&) = default;
};

// The error kinds of an index plan.
enum class EventIndexError : std::uint8_t {
    TooManyEvents = 0,   // more than 64 events
    EntriesOverflow = 1, // the entries do not fit the budget
};

struct EventBuffer {
    static constexpr std::uint64_t most_events = 64;
    static constexpr std::uint64_t event_bytes = 152;
    static constexpr std::uint64_t fewest_indexed_events = 4;

    [[nodiscard]] static std::expected<EventIndexLayout, EventIndexError>
    plan_index(std::uint64_t events) noexcept;
};

} // namespace synth_core::modular
