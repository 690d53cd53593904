// The `step_sequencer` node: up to 32 pitch offsets stepped by an internal
// rate or by the edges of a clock input, with a gate of a fraction of each
// step.
//
//   controls 0 "Internal step clock" (Hz), 1 "Steps", 2 "Gate fraction",
//            3 … 34 the step pitch offsets in semitones
//   inputs   0 clock, 1 run (the sequencer moves while it is 0.5 or more)
//   outputs  0 the current step's pitch offset, 1 gate
// Internally clocked a step lasts rate / rate-control frames: the phase
// advances by the rate each frame (Kahan-compensated, binary64) and the step
// moves when it reaches the sample rate; the gate is high while the phase
// lies below the gate fraction of it. Externally clocked (the compiled
// node's clock flag) the gate follows the clock input and each rising edge
// moves one step, except the first after a restart, which only starts the
// sequence. A step count below 1 counts as 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core::modular {

struct StepClockState {
    double phase = 0.0;
    double compensation = 0.0;
    std::uint64_t index = 0;
    bool clock_level = false;
    bool started = false;

    friend constexpr bool operator==(const StepClockState&, const StepClockState&) = default;
};

struct StepClockOutput {
    float value = 0.0f; // the current step's pitch offset
    float gate = 0.0f;

    friend constexpr bool operator==(const StepClockOutput&, const StepClockOutput&) = default;
};

class StepClockNode {
public:
    static constexpr std::size_t first_step_control = 3;

    // One frame. `sample_rate` is the node's rate (48000 when not finite,
    // else clamped to 8000 … 1536000); inputs past the span read 0.
    [[nodiscard]] StepClockOutput process(std::span<const float> inputs,
                                          std::span<const float> controls, bool external_clock,
                                          float sample_rate) noexcept;

    // Step 0, phase 0, clock level and started cleared: every voice reset and
    // every note start.
    void restart() noexcept { state_ = StepClockState{}; }
    // Everything rendering changes, from a checkpoint twin.
    void copy_from(const StepClockNode& other) noexcept { state_ = other.state_; }

    [[nodiscard]] const StepClockState& state() const noexcept { return state_; }

    friend constexpr bool operator==(const StepClockNode&, const StepClockNode&) = default;

private:
    StepClockState state_{};
};

} // namespace synth_core::modular
