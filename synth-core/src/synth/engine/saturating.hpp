// Saturating counts: counters of work, voices, frames and refusals stop at
// their largest value instead of wrapping.
#pragma once

#include <concepts>
#include <limits>

namespace synth_core {

// a + b, or the type's largest value when the sum does not fit.
template <std::unsigned_integral Count>
[[nodiscard]] constexpr Count saturating_add(Count a, Count b) noexcept {
    Count sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<Count>::max() : sum;
}

} // namespace synth_core
