// Fractional delay design: a 64-tap Kaiser-windowed sinc FIR.
//
// Tap j weighs the input j samples back; the taps delay a signal by
// 31 + fraction samples. The sinc is centred at 31 + fraction while the
// Kaiser window (beta 8.6) stays centred on the 64 taps at 31.5, and the taps
// are normalised to unity gain at 0 Hz. A windowed sinc keeps the passband
// flat across the whole fraction range, which a low-order Lagrange or
// allpass interpolator would not, at a cost paid once per design.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace dsp_core::fractional_delay {

inline constexpr std::size_t tap_count = 64;
inline constexpr double integer_delay = 31.0;
inline constexpr double kaiser_beta = 8.6;

using Taps = std::array<float, tap_count>;

// The 64 taps for `fraction`, which must lie strictly between 0 and 1
// (otherwise the program fault "assertion failed: fraction > 0.0 && fraction
// < 1.0"; a delay without a fractional part is built without taps). All
// arithmetic is binary64; the normalised taps are rounded to binary32.
// Allocates nothing.
[[nodiscard]] Taps design(float fraction) noexcept;

// The binary32 fraction to design for a binary64 fractional part, or nothing
// when `fraction` is not strictly between 0 and 1 (including NaN): the delay
// then has no fractional part. A fraction so close to 1 that it would round
// to 1.0 in binary32 becomes the largest binary32 below 1, and one that
// would round to 0 becomes the smallest positive binary32, so the result
// always satisfies `design`'s precondition.
[[nodiscard]] std::optional<float> design_fraction(double fraction) noexcept;

} // namespace dsp_core::fractional_delay
