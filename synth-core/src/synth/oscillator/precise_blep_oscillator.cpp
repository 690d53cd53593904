// The binary64 oscillator: its frequency law and its waveforms.
#include <synth_core/synth/oscillator/precise_blep_oscillator.hpp>

#include <base_core/turn.hpp>

#include "synth/oscillator/frequency_law.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

using base_core::two_pi;

} // namespace

// The accumulator's period is the sample rate, so advancing by the frequency in Hz moves the phase
// by exactly one sample's share of a cycle.
PreciseBlepOscillator::PreciseBlepOscillator(double rate) noexcept
    : sample_rate(rate), phase(rate) {
    set_frequency(detail::oscillator_default_hz<double>);
}

// Only the limit is formed in binary32; a frequency below it keeps its binary64 value.
void PreciseBlepOscillator::set_frequency(double hz) noexcept {
    const float limit = detail::oscillator_frequency_limit(static_cast<float>(sample_rate));
    frequency = detail::oscillator_frequency(hz, static_cast<double>(limit));
    derive_increment();
}

// Applies the whole law in binary32 and widens the result, so the frequency is the one
// BlepOscillator would play at the same rate.
void PreciseBlepOscillator::set_frequency_binary32(float hz) noexcept {
    const float limit = detail::oscillator_frequency_limit(static_cast<float>(sample_rate));
    frequency = static_cast<double>(detail::oscillator_frequency(hz, limit));
    derive_increment();
}

void PreciseBlepOscillator::derive_increment() noexcept {
    increment = frequency / sample_rate;
    leak_loss = detail::triangle_leak_loss(increment, sample_rate);
}

// The triangle is an integrator with memory, so a phase jump has to reset its value to match.
void PreciseBlepOscillator::set_phase(double new_phase) noexcept {
    phase.set(new_phase);
    seed_triangle();
}

void PreciseBlepOscillator::set_phase_binary32(float new_phase) noexcept {
    set_phase(static_cast<double>(new_phase));
}

void PreciseBlepOscillator::set_shape(OscillatorShape new_shape) noexcept {
    // Seeds only on entering the triangle. Setting it again keeps the running integrator, and the
    // other shapes do not update it.
    if (new_shape == OscillatorShape::Triangle && shape != OscillatorShape::Triangle) {
        seed_triangle();
    }
    shape = new_shape;
}

void PreciseBlepOscillator::seed_triangle() noexcept {
    // Each distance is read exactly from the accumulator before its one
    // division, so a phase on a corner seeds the corner's value exactly.
    triangle_state =
        phase.offset(0.5) <= 0.0 ? 4.0 * phase.offset(0.25) : -4.0 * phase.offset(0.75);
    triangle_compensation = 0.0;
}

// Brings the signed distance to the nearest repeat of an edge into (−0.5, 0.5]. Phase 0.9 against
// an edge at 0 gives −0.1. The accumulator is read again with a shifted edge because subtracting 1
// from the rounded c would lose digits.
double PreciseBlepOscillator::step_distance(double at) const noexcept {
    const double c = phase.offset(at);
    if (c > 0.5) {
        return phase.offset(at + 1.0);
    }
    if (c <= -0.5) {
        return phase.offset(at - 1.0);
    }
    return c;
}

// Correction for a step from −1 to 1 at c = 0, reaching one increment to each side. It rises from
// 0 to 1 before the edge and runs from −1 back to 0 after it: ±0.25 at half an increment. With an
// increment of 0 neither branch is taken, so nothing is divided by it.
double PreciseBlepOscillator::residual(double c) const noexcept {
    const double dt = increment;
    if (0.0 <= c && c < dt) {
        const double t = c / dt;
        return 2.0 * t - t * t - 1.0;
    }
    if (-dt < c && c < 0.0) {
        const double t = c / dt;
        return t * t + 2.0 * t + 1.0;
    }
    return 0.0;
}

// The output rises at phase 0 and falls at width, hence the opposite signs of the two corrections.
double PreciseBlepOscillator::square(double width) const noexcept {
    const double naive = phase.offset(width) < 0.0 ? 1.0 : -1.0;
    return naive + residual(step_distance(0.0)) - residual(step_distance(width));
}

double PreciseBlepOscillator::next_sample() noexcept {
    double out;
    switch (shape) {
    case OscillatorShape::Saw: {
        const double c = step_distance(0.0);
        const double dt = increment;
        if (0.0 <= c && c < dt) {
            const double t = c / dt;
            // This is the plain ramp 2c − 1 minus the residual, with the ones cancelled by hand,
            // so small values near the wrap keep their precision. At c = 0 it gives 0, the middle
            // of the jump.
            out = t * t + 2.0 * (c - t);
        } else if (-dt < c && c < 0.0) {
            const double t = c / dt;
            out = -t * t + 2.0 * (c - t);
        } else {
            out = 2.0 * phase.offset(0.5);
        }
        break;
    }
    case OscillatorShape::Pulse:
        out = square(pulse_width);
        break;
    case OscillatorShape::Triangle: {
        // Integrates the square wave: 4 × increment per sample climbs by 2 over half a cycle, from
        // −1 to 1, less a small leak.
        const double x = std::fma(-leak_loss, triangle_state, 4.0 * increment * square(0.5));
        const double y = x - triangle_compensation;
        const double s = triangle_state + y;
        // Keeps the part of y that the addition rounded away and takes it off the next step, so
        // errors do not pile up.
        triangle_compensation = (s - triangle_state) - y;
        const double held = std::clamp(s, -2.0, 2.0);
        // After clamping, the stored rounding error belongs to a sum that was not kept.
        if (held != s || std::isnan(s)) {
            triangle_compensation = 0.0;
        }
        triangle_state = held;
        out = held;
        break;
    }
    case OscillatorShape::Sine:
    default: {
        const double d = phase.offset(0.5);
        // Measures the angle from the nearest zero crossing, at 0, 0.5 or 1, so the sine's
        // argument stays within a quarter turn. Phase 0.9 becomes sin(−0.2π) ≈ −0.588.
        if (std::fabs(d) <= 0.25) {
            out = std::sin(-two_pi * d);
        } else {
            out = std::sin(two_pi * phase.offset(d < 0.0 ? 0.0 : 1.0));
        }
        break;
    }
    }
    // The phase moves after the sample is formed, so the first sample after set_phase belongs to
    // the phase that was set.
    if (frequency != 0.0) {
        (void)phase.advance(frequency, 1.0);
    }
    // The triangle state may reach ±2, but the output is held to ±1.
    return std::clamp(out, -1.0, 1.0);
}

} // namespace synth_core
