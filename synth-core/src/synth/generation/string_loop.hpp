// The arithmetic of one trip around the string's loop, on the sample read
// from the delay line: damping, DC blocker, allpass, loop gain and the
// energy meter. `T` is binary32 for one string or lanes of it for several,
// so every string gets the same operations in the same order either way.
#pragma once

#include "synth/generation/rate_law.hpp"

#include <cstddef>

namespace synth_core::generation {

// The sample written `d` steps before `write` in a line of `length`: the
// index wraps by comparison rather than by division, which would dominate
// the loop's cost otherwise.
[[nodiscard]] inline std::size_t read_index(std::size_t write, std::size_t d,
                                            std::size_t length) noexcept {
    return write >= d ? write - d : write + length - d;
}

template <typename T>
struct LoopFilters {
    T damping;
    T dc_pole;
    T dc_gain;
    T allpass;
    T loop_gain;
    T meter_coefficient;
    T damping_state;
    T dc_input;
    T dc_output;
    T allpass_input;
    T allpass_output;
    T energy;

    // The loop sample that follows x (and is written back into the line).
    [[nodiscard, gnu::always_inline]] T step(T x) noexcept {
        damping_state = damping * damping_state + (1.0f - damping) * x;
        const T u = damping_state;
        const T v = dc_pole * dc_output + dc_gain * (u - dc_input);
        dc_input = u;
        dc_output = v;
        const T z = allpass * (v - allpass_output) + allpass_input;
        allpass_input = v;
        allpass_output = z;
        const T out = z * loop_gain;
        mean_square_step(energy, out, meter_coefficient);
        return out;
    }
};

} // namespace synth_core::generation
