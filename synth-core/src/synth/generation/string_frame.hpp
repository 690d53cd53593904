// The per-frame arithmetic of the fretboard string model after its loop:
// the attack ramp, and the body with the meter, the level and pan smoothers
// and the gate. `T` is binary32 for one string or lanes of it for several,
// so a string's samples are the same whichever way it is rendered.
#pragma once

#include "synth/generation/lanes.hpp"
#include "synth/generation/rate_law.hpp"

namespace synth_core::generation {

// One step of the attack ramp: returns the ramp's value for this frame and
// moves it on by `step`, up to 1.
template <typename T>
[[nodiscard, gnu::always_inline]] inline T advance_attack(T& value, T step) noexcept {
    const T a = value;
    value = lane_min(a + step, T(1.0f));
    return a;
}

// The smoothers and meter one frame of the output stage reads and moves.
template <typename T, typename Glide>
struct OutputStage {
    Glide body_mix;
    Glide level;
    Glide left_gain;
    Glide right_gain;
    T meter;
    T meter_coefficient;

    // The body's output for the dry sample x, metered; `left` and `right`
    // take the gated, levelled and panned sample.
    template <typename Body>
    [[gnu::always_inline]] void step(Body& body, T x, T gate, T& left, T& right) noexcept {
        level_step(body_step(body, x), gate, left, right);
    }

    // The two halves of step, which share no state: the body's output for
    // x, then its meter, level and pan.
    template <typename Body>
    [[nodiscard, gnu::always_inline]] T body_step(Body& body, T x) noexcept {
        return body.process(x, body_mix.step());
    }
    [[gnu::always_inline]] void level_step(T y, T gate, T& left, T& right) noexcept {
        mean_square_step(meter, y, meter_coefficient);
        const T level_value = level.step();
        const T left_value = left_gain.step();
        const T right_value = right_gain.step();
        const T v = y * gate * level_value;
        left = left_value * v;
        right = right_value * v;
    }
};

} // namespace synth_core::generation
