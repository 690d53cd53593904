// One item of timed input for a running output, moved by value from the
// submitting thread through a ring into the render side's heap, and the
// sizes of the channel that carries it.
#pragma once

#include <synth_core/synth/engine/command/event_payload.hpp>

#include <sync_core/spsc_ring.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::schedule {

// The most events one block takes from the scheduler, and the track count
// that one-byte track indices address.
inline constexpr std::size_t block_event_limit = 256;
inline constexpr std::size_t track_slots = 256;

// The render side's copy of every track's current generation.
using TrackGenerations = std::array<std::uint64_t, track_slots>;

// Where a submission's outcome is settled: a slot of the receipt registry
// and the ticket that owns it while the entry is pending.
struct ReceiptRef {
    std::uint64_t ticket = 0;
    std::uint32_t index = 0;
    friend bool operator==(const ReceiptRef&, const ReceiptRef&) = default;
};

// One submitted command. Members of a group carry consecutive sequence
// numbers, their first member's `due` and `epoch`, and are applied in one
// block or not at all; only the first member's `group_size` is read.
struct PendingEntry {
    // True when the entry is valid only while `track` has `generation`.
    bool gated = false;
    std::uint64_t generation = 0;
    std::uint8_t track = 0;
    std::optional<ReceiptRef> receipt;
    EventPayload payload;
    std::uint64_t due = 0; // absolute host frame
    std::uint64_t sequence = 0;
    std::uint64_t epoch = 0;
    std::uint16_t group_size = 1;

    friend bool operator==(const PendingEntry&, const PendingEntry&) = default;
};

static_assert(sync_core::RingItem<PendingEntry>, "pending entries travel through a ring by value");

// A gated entry made for a generation its track has since left behind.
[[nodiscard]] constexpr bool
is_superseded(const PendingEntry& entry,
              std::span<const std::uint64_t, track_slots> current) noexcept {
    return entry.gated && entry.generation < current[entry.track];
}

// A gated entry made for a generation its track has not reached yet.
[[nodiscard]] constexpr bool
is_early(const PendingEntry& entry, std::span<const std::uint64_t, track_slots> current) noexcept {
    return entry.gated && entry.generation > current[entry.track];
}

// The ring, the heap and the receipt registry share one capacity.
inline constexpr std::uint64_t default_input_capacity = 1024;
inline constexpr std::uint64_t max_input_capacity = 16384;

// The capacity for a request: 0 means 1024, more than 16384 means 16384,
// then the next power of two (at least 2).
[[nodiscard]] std::uint64_t input_capacity(std::uint64_t requested) noexcept;

} // namespace synth_core::schedule
