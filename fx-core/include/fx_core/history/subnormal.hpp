// Subnormal results stored as exactly 0.
//
// The feedback, filter and envelope states of the effect processors decay
// geometrically once their input stops. In binary floating point such a
// decay does not end at zero: it slows down in the subnormal range and can
// stick at the smallest subnormal for ever (x + (0 - x) * c rounds back to x).
// Storing every subnormal result as 0 lets a tail reach the exact zeros the
// silence tests compare with, and keeps the slow subnormal arithmetic off the
// render thread without changing the floating-point environment.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace fx_core {

// `x`, or 0 when its magnitude is below the smallest normal number of its
// type. A NaN passes unchanged.
template <std::floating_point T>
[[nodiscard]] inline T flush_subnormal(T x) noexcept {
    return std::fabs(x) < std::numeric_limits<T>::min() ? T{0} : x;
}

} // namespace fx_core
