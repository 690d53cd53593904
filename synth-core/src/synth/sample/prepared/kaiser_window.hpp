// The Kaiser window the prepared sample's filters are designed with.
#pragma once

#include <cmath>

namespace synth_core::prepared_detail {

// I0(x), the modified Bessel function of order 0, by its power series to a
// relative 1e-17.
[[nodiscard]] inline double bessel_i0(double x) noexcept {
    const double quarter = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= quarter / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

// The window at u in [−1, 1] (0 outside): I0(beta √(1 − u²)) / I0(beta).
[[nodiscard]] inline double kaiser_window(double u, double beta) noexcept {
    if (!(u * u < 1.0)) {
        return 0.0;
    }
    return bessel_i0(beta * std::sqrt(1.0 - u * u)) / bessel_i0(beta);
}

} // namespace synth_core::prepared_detail
