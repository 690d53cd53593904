// Sizes of the hand-off channels, fixed when a channel is created.
#pragma once

#include <cstdint>

namespace sync_core {

// The largest ring capacity: the largest power of two a 64-bit count holds.
inline constexpr std::uint64_t max_ring_capacity = std::uint64_t{1} << 63;

// The capacity of a ring asked for `requested` items: the next power of two
// of max(requested, smallest). `smallest` is a power of two of at least 2;
// a request above `max_ring_capacity` is a program fault.
[[nodiscard]] std::uint64_t ring_capacity(std::uint64_t requested, std::uint64_t smallest = 2);

// A mailbox has one slot per bit of a 64-bit mask.
inline constexpr std::uint64_t max_mailbox_slots = 64;
// The slot count of a mailbox asked for 0 slots.
inline constexpr std::uint64_t default_mailbox_slots = 8;

// The slot count of a mailbox asked for `requested` slots: 8 for 0, else
// min(requested, 64).
[[nodiscard]] std::uint64_t mailbox_slot_count(std::uint64_t requested) noexcept;

} // namespace sync_core
