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

    // f = frequency (non-finite → 440), raised to 0 and lowered to the limit
    // 0.45 × rate (formed in binary32 from the rate rounded to binary32),
    // stored; increment = f / rate; leak_loss = max(1 / (0.15 × rate),
    // increment / 4). At 48 kHz 30000 Hz plays 21600, −5 plays 0.
    void set_frequency(double hz) noexcept;
    // The same law with the clamp in binary32; the result is stored widened.
    void set_frequency_binary32(float hz) noexcept;

    // The phase (non-finite → 0) reduced modulo 1, negatives wrapped up, into
    // the accumulator; the triangle integrator restarts at the triangle's
    // exact value there, 4 (φ − 0.25) for φ ≤ 0.5 and −4 (φ − 0.75) above,
    // with no compensation, so that a triangle set to a phase adds no step.
    // −0.25 stores 0.75 of the period and seeds 0.
    void set_phase(double phase) noexcept;
    // The same from a binary32 phase, widened first.
    void set_phase_binary32(float phase) noexcept;
    // A shape turned into a triangle from another shape seeds the integrator
    // as set_phase does at the current phase; then the shape is stored.
    void set_shape(OscillatorShape new_shape) noexcept;

    // One sample in −1 … 1 at the current phase; then, unless the frequency
    // is 0, the accumulator advances by the frequency.
    [[nodiscard]] double next_sample() noexcept;

private:
    // increment and leak_loss from the stored frequency.
    void derive_increment() noexcept;
    // The triangle's value at the current phase, compensation 0.
    void seed_triangle() noexcept;
    // The distance from the step at `at` to the phase, in (−0.5, 0.5].
    [[nodiscard]] double step_distance(double at) const noexcept;
    // The PolyBLEP residual of a step at signed distance c.
    [[nodiscard]] double residual(double c) const noexcept;
    // The corrected square of width w: +1 while the phase is below w.
    [[nodiscard]] double square(double width) const noexcept;
};

} // namespace synth_core
