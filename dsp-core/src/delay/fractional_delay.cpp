// Fractional delay design.
#include <dsp_core/delay/fractional_delay.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <limits>
#include <numbers>

namespace dsp_core::fractional_delay {

namespace {

constexpr int bessel_last_term = 23;
constexpr double bessel_relative_tolerance = 1e-12;

// I0 by its power series with half the argument: I0(2x) = sum over k of
// (x^k / k!)^2, each term formed from the previous one as term * (x / k)^2.
// It stops after k = 23, or as soon as a term is below 1e-12 of the running
// sum; the series converges fast for the window's arguments (x <= 4.3).
double bessel_i0_of_twice(double half_argument) noexcept {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= bessel_last_term; ++k) {
        const double ratio = half_argument / static_cast<double>(k);
        term *= ratio * ratio;
        sum += term;
        if (term < bessel_relative_tolerance * sum) {
            break;
        }
    }
    return sum;
}

using Window = std::array<double, tap_count>;

// The Kaiser window over the 64 taps, centred at 31.5 and normalised to 1 at
// its centre.
Window normalised_kaiser_window() noexcept {
    const double half_beta = kaiser_beta / 2.0;
    const double window_norm = bessel_i0_of_twice(half_beta);
    const double window_centre = (static_cast<double>(tap_count) - 1.0) / 2.0;
    Window window;
    for (std::size_t j = 0; j < tap_count; ++j) {
        const double t = (static_cast<double>(j) - window_centre) / window_centre;
        const double z = half_beta * std::sqrt(std::fmax(1.0 - t * t, 0.0));
        window[j] = bessel_i0_of_twice(z) / window_norm;
    }
    return window;
}

// The window does not depend on the fraction: computed once when the program
// loads, so no design (the first one on the audio thread included) pays for
// its 65 series and 64 square roots.
const Window kaiser_window = normalised_kaiser_window();

} // namespace

Taps design(float fraction) noexcept {
    LUTMORA_INVARIANT(fraction > 0.0F && fraction < 1.0F,
                      "assertion failed: fraction > 0.0 && fraction < 1.0");
    const double centre = integer_delay + static_cast<double>(fraction);

    std::array<double, tap_count> raw;
    double sum = 0.0;
    for (std::size_t j = 0; j < tap_count; ++j) {
        const double d = static_cast<double>(j) - centre;
        const double sinc =
            d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        raw[j] = sinc * kaiser_window[j];
        sum += raw[j];
    }
    Taps taps;
    for (std::size_t j = 0; j < tap_count; ++j) {
        taps[j] = static_cast<float>(raw[j] / sum);
    }
    return taps;
}

std::optional<float> design_fraction(double fraction) noexcept {
    if (!(fraction > 0.0 && fraction < 1.0)) {
        return std::nullopt;
    }
    const auto narrowed = static_cast<float>(fraction);
    if (narrowed >= 1.0F) {
        return std::nextafter(1.0F, 0.0F);
    }
    if (narrowed <= 0.0F) {
        return std::numeric_limits<float>::denorm_min();
    }
    return narrowed;
}

} // namespace dsp_core::fractional_delay
