// One full turn in radians, in each precision the signal paths use. Two pi
// is exact to the last bit in both: doubling the nearest value of pi loses
// nothing.
#pragma once

#include <numbers>

namespace base_core {

inline constexpr double two_pi = 2.0 * std::numbers::pi;
inline constexpr float two_pi_f = 2.0F * std::numbers::pi_v<float>;

} // namespace base_core
