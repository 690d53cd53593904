// The step sequencer's frame.
#include <synth_core/synth/modular/nodes/clock/step_clock.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <cmath>
#include <limits>

namespace synth_core::modular {
namespace {

// The step count: control 1 converted saturating, at least 1.
[[nodiscard]] std::uint64_t step_count_of(float control) noexcept {
    if (!(control >= 1.0f)) {
        return 1;
    }
    constexpr auto most = static_cast<float>(std::numeric_limits<std::uint64_t>::max());
    return control >= most ? std::numeric_limits<std::uint64_t>::max()
                           : static_cast<std::uint64_t>(control);
}

[[nodiscard]] float step_value(std::span<const float> controls, std::uint64_t index) noexcept {
    const std::uint64_t row = StepClockNode::first_step_control + index;
    return row < controls.size() ? controls[row] : 0.0f;
}

[[nodiscard]] float control_or_zero(std::span<const float> controls, std::size_t row) noexcept {
    return row < controls.size() ? controls[row] : 0.0f;
}

} // namespace

StepClockOutput StepClockNode::process(std::span<const float> inputs,
                                       std::span<const float> controls, bool external_clock,
                                       float sample_rate) noexcept {
    StepClockState& s = state_;
    // 1. The step count and the index within it.
    const std::uint64_t steps = step_count_of(control_or_zero(controls, 1));
    s.index %= steps;
    // 2. Not running: the step's value, the gate closed.
    const float run = inputs.size() > 1 ? inputs[1] : 0.0f;
    if (!(run >= 0.5f)) {
        return {step_value(controls, s.index), 0.0f};
    }
    // 3. The next step.
    const std::uint64_t next = s.index + 1 == steps ? 0 : s.index + 1;
    // 4. External clock: the first rising edge after a restart only starts.
    if (external_clock) {
        const float clock = inputs.empty() ? 0.0f : inputs[0];
        float gate = 0.0f;
        if (clock >= 0.5f) {
            gate = 1.0f;
            if (!s.clock_level) {
                if (s.started) {
                    s.index = next;
                }
                s.started = true;
            }
            s.clock_level = true;
        } else {
            s.clock_level = false;
        }
        return {step_value(controls, s.index), gate};
    }
    // 5. Internal clock: the phase counts the sample rate's worth of rate
    // units a step.
    const auto r = static_cast<double>(sanitize_node_sample_rate(sample_rate));
    // A rate that is not finite holds, so that the phase never turns NaN.
    const float rate_control = control_or_zero(controls, 0);
    const double rate = std::isfinite(rate_control) ? static_cast<double>(rate_control) : 0.0;
    const auto duty = static_cast<double>(control_or_zero(controls, 2));
    const float gate = rate > 0.0 && duty * r > s.phase ? 1.0f : 0.0f;
    const StepClockOutput output{step_value(controls, s.index), gate};
    const double y = rate - s.compensation;
    const double t = s.phase + y;
    s.compensation = (t - s.phase) - y;
    s.phase = t;
    if (s.phase >= r) {
        s.phase -= r;
        s.index = next;
    }
    return output;
}

} // namespace synth_core::modular
