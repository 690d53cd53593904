// Two binary64 helpers that phase reconstruction and the moment kernels
// share with the render fault records: a rounded-up bound of a scaled pair
// and the cubic moment of a segment.
#pragma once

namespace synth_core {

// An upper bound of max(lo × s, hi × s) that is strictly above the rounded
// product: +∞ when either product is NaN or the maximum is +∞, the smallest
// positive subnormal when the maximum is 0, else the next binary64 above it.
[[nodiscard]] double scaled_pair_upper_bound(double lo, double hi, double scale) noexcept;

// 2A · (c0 B + (c1 C A + c2 B) / 3 + c3 C A / 5), evaluated in that order.
[[nodiscard]] double cubic_moment(double c0, double c1, double c2, double c3, double a, double b,
                                  double c) noexcept;

} // namespace synth_core
