// Channel sizes: powers of two for rings, so that a slot index is a counter
// masked; at most 64 mailbox slots, so that a slot set is one 64-bit mask.
#include <sync_core/capacity.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <bit>

namespace sync_core {

std::uint64_t ring_capacity(std::uint64_t requested, std::uint64_t smallest) {
    LUTMORA_INVARIANT(smallest >= 2 && std::has_single_bit(smallest),
                      "a ring's smallest capacity is a power of two of at least 2");
    LUTMORA_INVARIANT(requested <= max_ring_capacity,
                      "a ring capacity request fits a power of two in 64 bits");
    return std::bit_ceil(std::max(requested, smallest));
}

std::uint64_t mailbox_slot_count(std::uint64_t requested) noexcept {
    return requested == 0 ? default_mailbox_slots : std::min(requested, max_mailbox_slots);
}

} // namespace sync_core
