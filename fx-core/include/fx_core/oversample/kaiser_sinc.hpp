// The taps of the oversampling filters: an ideal low-pass under a Kaiser
// window, and the two designs the rate converters run.
//
// Tap k of n, with t = k - c about the centre c, cutoff f (a fraction of the
// Nyquist frequency) and window shape beta:
//     sinc = sin(f pi t) / (pi t)          (f at t = 0)
//     u = max(1 - (t / c)^2, 0),  window = I0(beta sqrt(u)) / I0(beta)
//     tap = sinc x I0(beta sqrt(u)) / I0(beta),
// evaluated left to right in binary32 (the Bessel sums in binary64, then
// narrowed). Taps beyond c either side of the centre keep the window's end
// value 1 / I0(beta) rather than 0. I0 is summed from its power series,
// sum of ((y)^j / j!)^2 with y = x / 2, until a term falls below 1e-12 of the
// sum or after 23 terms: exact enough for binary32 taps and the same bits on
// every machine. The Kaiser window trades main lobe width for stop-band
// depth smoothly through beta.
//
// The halfband design (beta 8) keeps the 24 odd offsets t = -23, -21 ... 23
// of a 47-tap low-pass at half the Nyquist frequency; its other taps are 0
// but the centre, which is 0.5. The final design (beta 7) is the low-pass at
// 0.435 of the Nyquist frequency of the rate it runs at, 79 taps about
// centre 39 with unit gain at 0 Hz; run at twice the base rate its edge is
// at 0.87 of the base rate's Nyquist frequency.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace fx_core::oversample {

// The halfband filter's odd taps; the centre tap 0.5 is implicit.
inline constexpr std::size_t halfband_taps = 24;
using HalfbandCoefficients = std::array<float, halfband_taps>;

// The longest final filter, and the length the drive kinds and the
// generator return take.
inline constexpr std::size_t max_fir_taps = 128;
inline constexpr std::size_t drive_fir_taps = 79;
// The final filter's centre, whatever its length.
inline constexpr std::size_t fir_centre = 39;

// I0 from its power series at y = x / 2 (the Kaiser window's own sum), in
// binary64.
[[nodiscard]] double kaiser_i0(double half_argument) noexcept;

// `count` taps of the 0.435 low-pass (beta 7) centred on `centre`, divided
// by `normalisation` instead of I0(7). Allocates the result.
[[nodiscard]] std::vector<float> kaiser_sinc_taps(std::size_t count, float centre,
                                                  float normalisation);

// The tap at `t` samples from `centre` of the low-pass at `cutoff` of the
// Nyquist frequency under a Kaiser window of `beta`.
[[nodiscard]] float kaiser_sinc_tap(float t, float centre, float cutoff, float beta) noexcept;

// The 24 odd taps of the 47-tap halfband low-pass (beta 8), symmetric.
[[nodiscard]] HalfbandCoefficients design_halfband_fir() noexcept;

// The final low-pass: up to 128 taps about centre 39 (beta 7).
class FirCoefficients {
public:
    // `count` taps; more than 128 is a program fault.
    explicit FirCoefficients(std::size_t count) noexcept;

    [[nodiscard]] std::span<const float> taps() const noexcept {
        return std::span(taps_).first(count_);
    }
    [[nodiscard]] std::size_t size() const noexcept { return count_; }

    friend bool operator==(const FirCoefficients&, const FirCoefficients&) = default;

private:
    std::array<float, max_fir_taps> taps_{};
    std::size_t count_;
};

// `count` taps of the final low-pass (79 for the drive kinds).
[[nodiscard]] inline FirCoefficients
design_kaiser_fir(std::size_t count = drive_fir_taps) noexcept {
    return FirCoefficients(count);
}

} // namespace fx_core::oversample
