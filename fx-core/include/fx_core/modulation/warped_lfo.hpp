// The LFO waveform of the tremolo kinds: a cosine with variable symmetry,
// morphed toward a rounded square.
//
// For a phase x in [0, 1) and symmetry g, the warped phase
//     w = 0.5 x / g                      when x < g,
//     w = 0.5 + 0.5 (x - g) / (1 - g)    otherwise
// puts the cosine's fall (1 to -1) in the first g of the cycle and its rise
// in the rest; c = cos(2 pi w), and the shaped value
//     y = c + shape (7 c / (6 |c| + 1) - c)
// moves from the cosine (shape 0) to 7c / (6|c| + 1), which keeps the
// extremes +-1 and the zero crossings but flattens the tops, so a tremolo
// lingers at full and at no level. Binary64.
#pragma once

#include <cmath>
#include <numbers>

namespace fx_core {

// x - floor(x): a phase wrapped into [0, 1).
[[nodiscard]] inline double wrapped_phase(double x) noexcept {
    return x - std::floor(x);
}

// The warped phase of `x` in [0, 1) for symmetry `g` (0 < g < 1).
[[nodiscard]] inline double warped_phase(double x, double g) noexcept {
    return x < g ? 0.5 * x / g : 0.5 + 0.5 * (x - g) / (1.0 - g);
}

// The shaped LFO value at phase `x` in [0, 1), in -1 ..= 1.
[[nodiscard]] inline double shaped_lfo(double x, double symmetry, double shape) noexcept {
    const double c = std::cos(2.0 * std::numbers::pi * warped_phase(x, symmetry));
    return c + shape * (7.0 * c / (6.0 * std::fabs(c) + 1.0) - c);
}

} // namespace fx_core
