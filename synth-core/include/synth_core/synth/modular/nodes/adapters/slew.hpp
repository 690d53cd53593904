// The `slew` node: follows its target input with separate rise and fall
// speeds through the slew law (SlewLimiter: rates in units per second for
// mode "linear", one-pole time constants in ms for mode "exponential"), with
// reset, snap and hold gates.
//
// Controls: 0 rise, 1 fall (rates or time constants by mode), 2 "Reset
// value", 3 "Reset on note", 4 "Output gain", 5 "Output offset". Inputs: 0
// target, 1 reset gate, 2 snap gate, 3 hold gate, 4 rise offset, 5 fall
// offset. Outputs: 0 value × gain + offset, 1 value, 2 rising, 3 falling, 4
// moving (each 1 or 0). A gate is high at 0.5 or more.
//
// Each frame the rise and fall are control + offset input; the law resolves
// them and computes a coefficient again only for a control whose bits
// changed. A reset gate resets the value once, on its rising edge; snap
// jumps to the target and wins over hold; hold keeps the value.
#pragma once

#include <synth_core/synth/modular/nodes/laws/slew_limiter.hpp>

#include <cstddef>
#include <span>

namespace synth_core::modular {

class SlewNode {
public:
    static constexpr std::size_t control_count = 6;
    static constexpr std::size_t input_count = 6;
    static constexpr std::size_t output_count = 5;

    // At the reset value of controls 0 to 2 (rise, fall, reset value) at the
    // node's rate (not finite gives 48000, else clamped to 1 … 1,536,000).
    SlewNode(CurveLaw mode, std::span<const float> controls, float sample_rate) noexcept;

    // One binary32 frame.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;
    // One frame of a binary64 graph, with binary64 controls or binary32
    // ones widened: the rise and fall sums are rounded to binary32 for the
    // law, the target and the outputs stay binary64.
    void process_binary64(std::span<const double> inputs, std::span<const double> controls,
                          std::span<double> outputs) noexcept;
    void process_binary64(std::span<const double> inputs, std::span<const float> controls,
                          std::span<double> outputs) noexcept;

    // Controls 0 to 2 applied, the value at the reset value, the linear
    // law's compensation and the reset-gate latch cleared: a voice reset,
    // and a note start while "Reset on note" is high.
    void restart(std::span<const float> controls) noexcept;

    [[nodiscard]] const SlewLimiter& limiter() const noexcept { return limiter_; }

private:
    template <typename Control>
    void binary64_frame(std::span<const double> inputs, std::span<const Control> controls,
                        std::span<double> outputs) noexcept;

    SlewLimiter limiter_;
};

} // namespace synth_core::modular
