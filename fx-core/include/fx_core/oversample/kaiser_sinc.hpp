// The taps of the oversampling filters: an ideal low-pass at 0.435 of the
// Nyquist frequency under a Kaiser window of beta 7.
//
// Tap k of n, with t = k - c about the centre c:
//     sinc = sin(0.435 pi t) / (pi t)      (0.435 at t = 0)
//     u = max(1 - (t / c)^2, 0),  window = I0(7 sqrt(u))
//     tap = sinc x window / b,
// b normalising the window (the filters pass b = I0(7), so the centre tap is
// 0.435 and the end taps carry a window of exactly 1). I0 is summed from its
// power series, sum of ((y)^j / j!)^2 with y = 7 sqrt(u) / 2, until a term
// falls below 1e-12 of the sum or after 23 terms: exact enough for binary32
// taps and the same bits on every machine. The Kaiser window trades main
// lobe width for stop-band depth smoothly through beta; 7 keeps images about
// 70 dB down.
#pragma once

#include <cstddef>
#include <vector>

namespace fx_core::oversample {

// I0 from its power series at y = x / 2 (the Kaiser window's own sum), in
// binary64.
[[nodiscard]] double kaiser_i0(double half_argument) noexcept;

// `count` taps centred on `centre`, divided by `normalisation`; binary32
// arithmetic except the window's series. Allocates the result.
[[nodiscard]] std::vector<float> kaiser_sinc_taps(std::size_t count, float centre,
                                                  float normalisation);

} // namespace fx_core::oversample
