// Unsigned arithmetic that stops at the type's largest value instead of
// wrapping: counters of work, voices, frames and refusals, path costs and
// page numbers all read "as large as it gets" rather than a small wrong value.
#pragma once

#include <concepts>
#include <limits>

namespace base_core {

// a + b, or the largest value when the sum does not fit.
template <std::unsigned_integral Count>
[[nodiscard]] constexpr Count saturating_add(Count a, Count b) noexcept {
    Count sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<Count>::max() : sum;
}

// a · b, or the largest value when the product does not fit.
template <std::unsigned_integral Count>
[[nodiscard]] constexpr Count saturating_multiply(Count a, Count b) noexcept {
    Count product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<Count>::max() : product;
}

} // namespace base_core
