// Checked arithmetic over storage amounts: a region's bytes as a count
// times an element size, and the sum of a record's parts. Byte counts stay
// within the largest signed 64-bit size; anything beyond, and any sum that
// overflows, is CapacityOverflow.
#pragma once

#include <dsp_core/memory/storage.hpp>

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <type_traits>

namespace synth_core::modular {

using dsp_core::StorageLayoutError;
using dsp_core::StorageSize;

inline constexpr std::uint64_t largest_byte_count =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// count × element_size bytes, or CapacityOverflow past the largest signed
// 64-bit size.
[[nodiscard]] constexpr std::expected<std::uint64_t, StorageLayoutError>
checked_bytes(std::uint64_t count, std::uint64_t element_size) noexcept {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, element_size, &bytes) || bytes > largest_byte_count) {
        return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    return bytes;
}

// A region of `bytes` in one allocation, or nothing at all when empty.
[[nodiscard]] constexpr StorageSize region(std::uint64_t bytes) noexcept {
    return StorageSize{bytes, bytes == 0 ? 0U : 1U};
}

// The sum of four, five or six parts, bytes and allocations each checked
// (dsp_core::checked_add); an overflow is CapacityOverflow.
template <typename... Parts>
requires(sizeof...(Parts) >= 4 && sizeof...(Parts) <= 6 &&
         (std::is_same_v<Parts, StorageSize> && ...))
    [[nodiscard]] constexpr std::expected<StorageSize, StorageLayoutError> sum_storage(
        const Parts&... parts) noexcept {
    std::optional<StorageSize> total = StorageSize{};
    ((total = total ? dsp_core::checked_add(*total, parts) : std::nullopt), ...);
    if (!total) {
        return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    return *total;
}

// The sum of two amounts, CapacityOverflow when it overflows.
[[nodiscard]] constexpr std::expected<StorageSize, StorageLayoutError>
add_storage(const StorageSize& a, const StorageSize& b) noexcept {
    const std::optional<StorageSize> total = dsp_core::checked_add(a, b);
    if (!total) {
        return std::unexpected(StorageLayoutError::CapacityOverflow);
    }
    return *total;
}

} // namespace synth_core::modular
