// Upward scalar arithmetic for error bounds: each operation is the outward
// enclosure operation on point operands, read at its upper bound, so the
// result never lies below the exact one.
#pragma once

#include <dsp_core/enclosure/interval.hpp>

namespace synth_core::phase_reconstruction::upward {

inline constexpr double u = 0x1p-53; // the unit roundoff
inline constexpr double eta = dsp_core::interval::smallest_subnormal;
// The binary64 constant the total phase divides phase modulation by.
inline constexpr double two_pi = 6.283185307179586;

[[nodiscard]] constexpr double add(double a, double b) noexcept {
    return dsp_core::interval::add({a, a}, {b, b}).upper;
}

[[nodiscard]] constexpr double mul(double a, double b) noexcept {
    return dsp_core::interval::mul({a, a}, {b, b}).upper;
}

[[nodiscard]] constexpr double div(double a, double b) noexcept {
    return dsp_core::interval::div({a, a}, {b, b}).upper;
}

} // namespace synth_core::phase_reconstruction::upward
