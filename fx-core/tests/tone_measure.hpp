// Steady tones for the dynamics tests, and the amplitude of a tone in a
// recorded stretch of output.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>

namespace fx_core::testing {

// amplitude sin(2 pi hz n / rate).
inline double tone_at(int n, double hz, double amplitude, double rate = 48000.0) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
}

// The amplitude of the tone at `hz` in `y`, a steady stretch spanning a
// whole number of its periods: (2/N) |sum y[n] e^(-j w n)|.
inline double tone_amplitude(std::span<const double> y, double hz, double rate = 48000.0) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum{0.0, 0.0};
    for (std::size_t n = 0; n < y.size(); ++n) {
        sum += y[n] * std::polar(1.0, -w * static_cast<double>(n));
    }
    return 2.0 * std::abs(sum) / static_cast<double>(y.size());
}

} // namespace fx_core::testing
