// Amounts, limits and refusals of construction-time synthesis storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsp_core {

// An amount of storage: a request, a reservation's size or a budget's total.
struct StorageSize {
    std::uint64_t bytes = 0;
    std::uint64_t allocations = 0;

    friend bool operator==(const StorageSize&, const StorageSize&) = default;
};

// The two inclusive limits of a memory budget.
struct ResourceLimits {
    std::uint64_t maximum_bytes = 0;
    std::uint64_t maximum_allocations = 0;

    friend bool operator==(const ResourceLimits&, const ResourceLimits&) = default;
};

// Why a size cannot be honoured at all, whatever the budget.
enum class StorageLayoutError : std::uint8_t { InvalidShape = 0, CapacityOverflow = 1 };

// A budget's refusal: what was asked, what was already in use, and the limits.
struct LimitExceeded {
    StorageSize required;
    StorageSize retained;
    ResourceLimits limits;

    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
};

enum class StorageErrorKind : std::uint8_t { Layout, LimitExceeded };

// The failure of a budget operation. `layout` is meaningful for the Layout
// case, `limit_exceeded` for the LimitExceeded case; the other stays at its
// default so that two errors compare equal exactly when they mean the same.
struct StorageError {
    StorageErrorKind kind = StorageErrorKind::Layout;
    StorageLayoutError layout = StorageLayoutError::InvalidShape;
    LimitExceeded limit_exceeded{};

    [[nodiscard]] static constexpr StorageError from_layout(StorageLayoutError reason) noexcept {
        return StorageError{StorageErrorKind::Layout, reason, {}};
    }
    [[nodiscard]] static constexpr StorageError from_limit(const LimitExceeded& refusal) noexcept {
        return StorageError{StorageErrorKind::LimitExceeded, StorageLayoutError::InvalidShape,
                            refusal};
    }

    friend bool operator==(const StorageError&, const StorageError&) = default;
};

// The display sentence of a layout refusal.
[[nodiscard]] std::string_view message(StorageLayoutError reason) noexcept;

// The display sentence of a budget failure.
[[nodiscard]] std::string_view message(const StorageError& error) noexcept;

// `a + b` field by field, or nothing when either sum leaves the unsigned
// 64-bit range (the caller's CapacityOverflow).
[[nodiscard]] constexpr std::optional<StorageSize> checked_add(const StorageSize& a,
                                                               const StorageSize& b) noexcept {
    StorageSize sum;
    if (__builtin_add_overflow(a.bytes, b.bytes, &sum.bytes) ||
        __builtin_add_overflow(a.allocations, b.allocations, &sum.allocations)) {
        return std::nullopt;
    }
    return sum;
}

// Debug forms: the type or case name followed by its fields in declared
// order, as in "StorageSize { bytes: 96, allocations: 1 }".
[[nodiscard]] std::string debug_form(const StorageSize& size);
[[nodiscard]] std::string debug_form(const ResourceLimits& limits);
[[nodiscard]] std::string debug_form(StorageLayoutError reason);
[[nodiscard]] std::string debug_form(const LimitExceeded& refusal);
[[nodiscard]] std::string debug_form(const StorageError& error);

} // namespace dsp_core
