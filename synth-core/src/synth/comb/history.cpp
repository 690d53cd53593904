// The comb resonator's delay line: its one allocation and its copy.
#include <synth_core/synth/comb/history.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <new>

namespace synth_core {

// The storage is requested with the non-throwing new, so a refused allocation comes back as an
// error carrying the requested capacity. All values start at zero, so a new delay line reads as
// silence.
std::expected<CombHistory, CombHistoryAllocationFailed>
CombHistory::create(std::uint64_t capacity) noexcept {
    LUTMORA_INVARIANT(capacity >= 1, "a comb history holds at least one value");
    // Keeps the byte size and the cast below within size_t: with 8-byte doubles and a 64-bit
    // size_t, the largest count let through is 2^61 - 1.
    if (capacity > SIZE_MAX / sizeof(double)) {
        return std::unexpected(CombHistoryAllocationFailed{capacity});
    }
    const auto count = static_cast<std::size_t>(capacity);
    std::unique_ptr<double[]> values(new (std::nothrow) double[count]);
    if (!values) {
        return std::unexpected(CombHistoryAllocationFailed{capacity});
    }
    std::fill_n(values.get(), count, 0.0);
    return CombHistory(std::move(values), capacity);
}

// Copies into the storage already held, without allocating, which is why the capacities must
// match. The write position and fill count travel with the values they describe.
void CombHistory::copy_from(const CombHistory& other) noexcept {
    LUTMORA_INVARIANT(other.capacity_ == capacity_, "checkpoint comb history capacity");
    std::copy_n(other.values_.get(), static_cast<std::size_t>(capacity_), values_.get());
    write_ = other.write_;
    filled_ = other.filled_;
}

} // namespace synth_core
