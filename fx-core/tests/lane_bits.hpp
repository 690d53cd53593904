// The comparison the lane kernels' tests make between a lane form's values
// and the portable form's.
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace fx_core::testing {

// The same bits, or both NaN: where two NaNs meet in one operation the
// surviving sign and payload follow the operand order the compiler picks, in
// the portable form as much as in the lanes; the graph turns every
// non-finite sample into 0 at each node boundary, so no rendered sample
// depends on it.
template <std::floating_point T>
[[nodiscard]] bool same_lane_value(T a, T b) {
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b) || (std::isnan(a) && std::isnan(b));
}

} // namespace fx_core::testing
