// Frequency-response helpers for the filter tests: the measured response of
// an impulse response and the analog frequency a bilinear design maps to.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>

namespace filter_core::testing {

using Complex = std::complex<double>;

// Angular frequency in radians per sample.
inline double radians_per_sample(double hz, double sample_rate) {
    return 2.0 * std::numbers::pi * hz / sample_rate;
}

// |sum h[n] e^(-j w n)|: the response of a filter measured from an impulse
// response long enough to have died away.
inline double dtft_magnitude(std::span<const double> h, double w) {
    Complex sum{0.0, 0.0};
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    }
    return std::abs(sum);
}

// The amplitude of the tone at w in a steady-state signal y that spans a
// whole number of its periods: (2/N) |sum y[n] e^(-j w n)|.
inline double tone_amplitude(std::span<const double> y, double w) {
    return 2.0 * dtft_magnitude(y, w) / static_cast<double>(y.size());
}

// The normalised analog frequency s = j tan(w/2)/g that the bilinear
// transform, prewarped so that g = tan(w0/2), maps e^(jw) onto.
inline Complex bilinear_s(double w, double g) {
    return Complex{0.0, std::tan(w / 2.0) / g};
}

} // namespace filter_core::testing
