// Grain slots and the storage layout of a cloud.
#include <synth_core/synth/sample/grains/layout.hpp>

#include <algorithm>

namespace synth_core {

// Sizes a cloud's storage: allocate makes the requested number of slots or as many whole grains as
// slot_bytes holds, whichever is smaller, while for_capacity rejects zero or excessive capacities
// and passes on any error from the memo's layout.
std::vector<Grain> GrainSlots::allocate(std::uint64_t count, std::uint64_t slot_bytes) {
    return std::vector<Grain>(std::min(count, slot_bytes / sizeof(Grain)));
}

std::expected<GrainStorageLayout, GrainLayoutError>
GrainStorageLayout::for_capacity(std::uint64_t capacity) noexcept {
    if (capacity == 0 || capacity > GrainWindowMemo::largest_capacity) {
        return std::unexpected(GrainLayoutError::CapacityOutOfRange);
    }
    const auto memo = GrainWindowMemo::layout(capacity);
    if (!memo) {
        return std::unexpected(memo.error());
    }
    return GrainStorageLayout{capacity, capacity * sizeof(Grain), *memo};
}

} // namespace synth_core
