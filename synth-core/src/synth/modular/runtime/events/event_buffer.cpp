// The event index plan of node event buffers.
#include <synth_core/synth/modular/runtime/events/event_buffer.hpp>

#include <bit>

namespace synth_core::modular {
namespace event_buffer_detail {

// Sizes the memory of an event index from an event count. A power-of-two budget is shared out
// between fixed-size entries and 16-byte slots, and the caller gets the layout as numbers only,
// since nothing is allocated here.
constexpr std::uint64_t budget_per_unit = 40;
constexpr std::uint64_t units_per_event = 64;
constexpr std::uint64_t entry_bytes_per_event = 32;
constexpr std::uint64_t slot_size = 16;

} // namespace event_buffer_detail

std::expected<EventIndexLayout, EventIndexError>
EventBuffer::plan_index(std::uint64_t events) noexcept {
    using namespace event_buffer_detail;
    // Tested before any multiplication, so the products below work on a bounded count.
    if (events > most_events) {
        return std::unexpected(EventIndexError::TooManyEvents);
    }
    // A small buffer gets no index: the result carries the count alone and the other fields keep
    // their defaults.
    if (events < fewest_indexed_events) {
        return EventIndexLayout{.events = events};
    }
    // For 3 events, 64 * 3 = 192 rounds up to 256 and gives 10240 bytes; 96 go to entries and the
    // remaining 10144 hold 634 slots.
    const std::uint64_t total = budget_per_unit * std::bit_ceil(units_per_event * events);
    const std::uint64_t entries = entry_bytes_per_event * events;
    if (total < entries) {
        return std::unexpected(EventIndexError::EntriesOverflow);
    }
    const std::uint64_t rest = total - entries;
    const std::uint64_t slots = rest / slot_size;
    // The mask needs a power of two, so 634 slots give a capacity of 512 and a mask of 511.
    const std::uint64_t capacity = std::bit_floor(slots);
    return EventIndexLayout{
        .events = events,
        .total_bytes = total,
        .entry_bytes = entries,
        .slots = slots,
        .slot_bytes = slots * slot_size,
        .mask = capacity - 1,
        .capacity = capacity,
    };
}

} // namespace synth_core::modular
