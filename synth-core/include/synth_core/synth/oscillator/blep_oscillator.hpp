// The band-limited oscillator of the subtractive voices and the binary32
// modular oscillator nodes: sine, saw, pulse and triangle with a polynomial
// band-limited step (PolyBLEP) at every discontinuity.
//
// A naive saw 2p − 1 drops by 2 once a cycle; its harmonics fall only as 1/k,
// and every one above half the rate folds back as an alias. Subtracting the
// two-sample polynomial residual of the step, with dt the phase increment,
//     r = 2t − t² − 1   for 0 ≤ p < dt,      t = p / dt        (just after)
//     r = t² + 2t + 1   for 1 − dt < p < 1,  t = (p − 1) / dt  (just before)
//     r = 0             otherwise,
// replaces the jump by an integrated linear kernel across the two samples
// around it: the folded harmonics drop by 25 dB and more for a few multiplies
// per sample and no table. The pulse takes the residual at both edges; the
// triangle is the leaky integral of the corrected square (4 dt × square per
// frame, the leak just below 1 so that no DC offset can wind it up, held
// within ±2), band-limited one order better again.
//
// The owner sets the shape and the pulse width directly and the frequency
// through set_frequency; the phase runs on across notes unless the owner
// resets it.
#pragma once

#include <synth_core/synth/oscillator/oscillator_shape.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {

// The PolyBLEP residual at phase p (0 ≤ p < 1) of a step at phase 0, for the
// increment dt (see above); 0 away from the step.
[[nodiscard]] inline float poly_blep_residual(float p, float dt) noexcept {
    if (p < dt) {
        const float t = p / dt;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - dt) {
        const float t = (p - 1.0f) / dt;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

struct BlepOscillator {
    float sample_rate;
    float phase = 0.0f;     // 0 ≤ phase < 1
    float increment = 0.0f; // cycles per frame
    float pulse_width = 0.5f;
    float triangle_state = -1.0f; // the triangle integrator, within ±2
    float leak = 1.0f;            // the integrator's retention per frame
    OscillatorShape shape = OscillatorShape::Saw;

    // A saw at 440 Hz (or 0.45 × rate when that is lower), phase 0, width
    // 0.5 and the triangle at −1 (its value at phase 0). The rate must be
    // finite and positive: the owners pass their sanitized rates.
    explicit BlepOscillator(float rate) noexcept;

    // f = frequency (non-finite → 440), clamped to 0 … 0.45 × rate;
    // increment = f / rate; leak = 1 − max(1 / (0.15 × rate), increment / 4).
    void set_frequency(float frequency) noexcept;

    // One sample in −1 … 1 at the current phase, then the phase advances by
    // the increment (wrapping once at 1).
    [[nodiscard]] float next_sample() noexcept {
        const float p = phase;
        const float dt = increment;
        float out;
        switch (shape) {
        case OscillatorShape::Saw:
            out = (2.0f * p - 1.0f) - poly_blep_residual(p, dt);
            break;
        case OscillatorShape::Pulse:
            out = square(p, dt, pulse_width);
            break;
        case OscillatorShape::Triangle:
            triangle_state =
                std::clamp(4.0f * dt * square(p, dt, 0.5f) + leak * triangle_state, -2.0f, 2.0f);
            out = triangle_state;
            break;
        case OscillatorShape::Sine:
        default:
            out = std::sin(2.0f * std::numbers::pi_v<float> * p);
            break;
        }
        phase += dt;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
        return std::clamp(out, -1.0f, 1.0f);
    }

private:
    // +1 while p < width, else −1, with the rising step at 0 and the falling
    // one at the width corrected.
    [[nodiscard]] static float square(float p, float dt, float width) noexcept {
        float q = p - width;
        if (q < 0.0f) {
            q += 1.0f;
        }
        const float naive = p < width ? 1.0f : -1.0f;
        return naive + poly_blep_residual(p, dt) - poly_blep_residual(q, dt);
    }
};

} // namespace synth_core
