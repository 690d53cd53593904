// The wave law of the synced oscillators: a waveform integrated exactly
// along the follower's path of one sample (`PhaseMotion`), against the
// pieces of a B-spline kernel.
//
// Each segment is cut where the waveform has a step or a kink (saw: phase 0
// and 1; pulse: 0, 1, w − 1, w, 1 + w; triangle: 0, 1, −0.5, 0.5, 1.5, all
// measured from the segment's start phase including the read offset); on
// each piece the wave is the line A + S·(x − m) about the piece's midpoint m
// and the kernel polynomial is re-expanded about m, so the integral is
// closed. The sine is integrated over a whole segment in closed form from
// the moments of sin and cos of θ·u over u in [−1, 1], with short series
// where θ is small.
#pragma once

#include <synth_core/synth/oscillator/oscillator_shape.hpp>
#include <synth_core/synth/sync/laws/phase.hpp>

#include <array>

namespace synth_core::sync::wave {

// The shape's value at phase d in [0, 1) with pulse width w: sine
// sin(2πd), saw 2d − 1, pulse +1 below w else −1, triangle 1 − 4|d − 0.5|.
// A byte outside the four plays as the sine.
[[nodiscard]] double shape_value(OscillatorShape shape, double phase, double width) noexcept;

// The four integrals of the waveform along `motion` against the cubic
// kernel pieces B0 (this output) … B3 (the third output ahead).
[[nodiscard]] std::array<double, 4> integrate_cubic(OscillatorShape shape,
                                                    const PhaseMotion& motion, double width,
                                                    double offset) noexcept;

// The four kernel integrals of a stretch of the wave together with its
// whole integral (against the weight 1). The kernel pieces sum to 1 on a
// sample, so the whole equals the sum of the four; it is formed on its own
// so that a wave standing at u over a whole sample has a whole of exactly u,
// which the Cubic filter law passes on unchanged.
struct CubicIntegrals {
    std::array<double, 4> pieces{};
    double whole = 0.0;

    friend bool operator==(const CubicIntegrals&, const CubicIntegrals&) = default;
};

// `integrate_cubic` with the whole integral beside it.
[[nodiscard]] CubicIntegrals integrate_cubic_whole(OscillatorShape shape, const PhaseMotion& motion,
                                                   double width, double offset) noexcept;

// The integrals of the line a + s·(x − m) over [t0, t1] (m the midpoint):
// what one piece between breakpoints contributes. A wave standing at u over
// a whole sample is `cubic_piece(0, 1, u, 0)`.
[[nodiscard]] CubicIntegrals cubic_piece(double t0, double t1, double a, double s) noexcept;

// The integral of the waveform along `motion` against the weight c + d·x.
[[nodiscard]] double integrate_linear(OscillatorShape shape, const PhaseMotion& motion,
                                      double width, double offset, double c, double d) noexcept;

} // namespace synth_core::sync::wave
