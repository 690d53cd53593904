// The binary64 twin of BlepOscillator for the modular oscillator nodes that
// run in binary64: the same four waveforms and PolyBLEP corrections, read
// from an exact phase accumulator.
//
// Every distance to a discontinuity is taken from the accumulator as the
// phase minus the discontinuity's position (ExactPhaseAccumulator::offset),
// so it is exact before the final division rather than the difference of two
// rounded phases; the sine's argument is reduced to the nearest of 0, 0.5 and
// 1 the same way. The triangle integrates the corrected square with a
// compensated (Kahan) sum, so its leak and its steps do not drift apart over
// long notes. With frequency 0 nothing moves: every call returns the same
// value.
#pragma once

#include <synth_core/synth/oscillator/exact_phase_accumulator.hpp>
#include <synth_core/synth/oscillator/oscillator_shape.hpp>

namespace synth_core {

struct PreciseBlepOscillator {
    double sample_rate;
    ExactPhaseAccumulator phase;  // the accumulated frequency over the sample rate
    double frequency = 0.0;       // Hz, the accumulator's step per frame
    double increment = 0.0;       // frequency / rate: also each step's correction width
    double pulse_width = 0.5;     // the nodes clamp it to 0.05 … 0.95
    double triangle_state = -1.0; // within ±2
    double triangle_compensation = 0.0;
    double leak_loss = 0.0; // the integrator's loss per frame
    OscillatorShape shape = OscillatorShape::Saw;

    // A saw at 440 Hz (or 0.45 × rate when that is lower), phase 0, width
    // 0.5, the triangle at −1. The rate must be finite and positive.
    explicit PreciseBlepOscillator(double rate) noexcept;

    // f = frequency (non-finite → 440), clamped to 0 … 0.45 × rate, stored;
    // increment = f / rate; leak_loss = max(1 / (0.15 × rate), increment / 4).
    void set_frequency(double hz) noexcept;

    // One sample in −1 … 1 at the current phase; then, unless the frequency
    // is 0, the accumulator advances by the frequency.
    [[nodiscard]] double next_sample() noexcept;

private:
    // The distance from the step at `at` to the phase, in (−0.5, 0.5].
    [[nodiscard]] double step_distance(double at) const noexcept;
    // The PolyBLEP residual of a step at signed distance c.
    [[nodiscard]] double residual(double c) const noexcept;
    // The corrected square of width w: +1 while the phase is below w.
    [[nodiscard]] double square(double width) const noexcept;
};

} // namespace synth_core
