// The stage stepper and the sequential switch in both signal precisions.
#include <synth_core/synth/modular/nodes/adapters/switch.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace synth_core::modular {
namespace {

// Selects one stage from a clock, a reset or a position and routes that stage's input to the main
// output. For each frame the switch applies the settings, passes on the inputs that have cables,
// steps the stepper and then writes the outputs from the returned step. The stepper keeps the
// index, the direction and both detector levels between frames, and the templates share one
// algorithm across binary32 and binary64 signals.
constexpr float stage_threshold_limit = 16.0f;
constexpr float stage_hysteresis_limit = 32.0f;
constexpr float stage_default_threshold = 0.5f;

// A control read as a byte: clamped to 0 … 255 and truncated, NaN giving 0.
template <typename Control>
[[nodiscard]] std::uint8_t stage_byte_of(Control value) noexcept {
    // NaN is caught first because clamp would pass it through and its conversion to an integer is
    // undefined. Otherwise 2.9 gives 2, -3 gives 0 and 300 gives 255.
    return std::isnan(value)
               ? 0
               : static_cast<std::uint8_t>(std::clamp(value, Control(0), Control(255)));
}

template <typename Control>
[[nodiscard]] StageSettings stage_settings_of(std::span<const Control> controls) noexcept {
    LUTMORA_INVARIANT(controls.size() >= StageSettings::control_count,
                      "a stage-stepping node has its five settings");
    const std::uint8_t direction = stage_byte_of(controls[2]);
    return StageSettings{
        .threshold = static_cast<float>(controls[3]),
        .hysteresis = static_cast<float>(controls[4]),
        .active_stages = stage_byte_of(controls[0]),
        .reset_stage = stage_byte_of(controls[1]),
        .direction = direction == 1   ? StageDirection::Reverse
                     : direction == 2 ? StageDirection::PingPong
                                      : StageDirection::Forward,
    };
}

// The Schmitt trigger of the clock and reset inputs: whether it rose. An
// absent or non-finite value leaves the level low.
template <typename T>
[[nodiscard]] bool stage_edge(std::uint8_t& level, const std::optional<T>& value, T low,
                              T high) noexcept {
    if (!value || !std::isfinite(*value)) {
        level = 0;
        return false;
    }
    // While the level is high, a value between low and high changes nothing; it must fall below
    // low before another rise can count.
    if (level != 0) {
        if (*value < low) {
            level = 0;
        }
        return false;
    }
    if (*value >= high) {
        level = 1;
        return true;
    }
    return false;
}

} // namespace

StageSettings StageSettings::read(std::span<const float> controls) noexcept {
    return stage_settings_of(controls);
}

StageSettings StageSettings::read_binary64(std::span<const double> controls) noexcept {
    return stage_settings_of(controls);
}

StageStepper::StageStepper(const StageSettings& settings) noexcept {
    restart(settings);
}

StageThresholds StageStepper::apply_settings(const StageSettings& settings) noexcept {
    // A non-finite setting takes the default, since clamp would let NaN through and every later
    // comparison with it would fail.
    threshold_ = std::isfinite(settings.threshold)
                     ? std::clamp(settings.threshold, -stage_threshold_limit, stage_threshold_limit)
                     : stage_default_threshold;
    hysteresis_ = std::isfinite(settings.hysteresis)
                      ? std::clamp(settings.hysteresis, 0.0f, stage_hysteresis_limit)
                      : 0.0f;
    // Zero stages become one, which keeps the subtraction for the reset stage from going below
    // zero. With four active stages, a reset stage of 9 becomes 3.
    active_stages_ = settings.active_stages == 0
                         ? std::uint8_t{1}
                         : std::min(settings.active_stages, most_switch_stages);
    reset_stage_ = std::min<std::uint8_t>(settings.reset_stage, active_stages_ - 1);
    direction_setting_ = settings.direction;
    return {threshold_, hysteresis_};
}

void StageStepper::restart(const StageSettings& settings) noexcept {
    (void)apply_settings(settings);
    // The settings are applied first because the count and index below are derived from them.
    moving_up_ = 1;
    direction_in_use_ = direction_setting_;
    count_ = std::max<std::uint8_t>(1, active_stages_);
    index_ = std::min<std::uint8_t>(count_ - 1, reset_stage_);
    // With both levels low, an input that is already high at the next frame counts as a rise.
    clock_level_ = 0;
    reset_level_ = 0;
}

template <typename T>
StageStep StageStepper::advance(const StageInputs<T>& inputs) noexcept {
    // 1. The stage count may have changed since the last frame.
    const std::uint8_t entry = index_;
    count_ = std::max<std::uint8_t>(1, active_stages_);
    // When stages are removed the index wraps: 6 with a count of 4 becomes 2. The returned changed
    // flag compares with the index on entry, so this shows as a change even without a clock.
    index_ = static_cast<std::uint8_t>(index_ % count_);
    direction_in_use_ = direction_setting_;
    // The detector thresholds are formed in binary32 and compared in T.
    const float half = hysteresis_ / 2.0f;
    // The hysteresis is split around the threshold: 0.5 with a hysteresis of 0.2 gives about 0.4
    // and 0.6.
    const auto low = static_cast<T>(threshold_ - half);
    const auto high = static_cast<T>(threshold_ + half);

    // 2. and 3. The clock, then the reset, which acts even with the gate
    //    closed.
    const bool clock_edge = stage_edge(clock_level_, inputs.clock, low, high);
    // The clock detector has already seen this frame, so a clock that rises together with a reset
    // or behind a closed gate is used up and does not step the switch later while it stays high.
    if (stage_edge(reset_level_, inputs.reset, low, high)) {
        index_ = std::min<std::uint8_t>(count_ - 1, reset_stage_);
        moving_up_ = 1;
        // The stage moves even with the gate closed, but the step is then marked inactive.
        return {index_, index_ != entry, false, inputs.gate};
    }
    // 4. A closed gate passes nothing and steps nowhere.
    if (!inputs.gate) {
        return {index_, index_ != entry, false, false};
    }
    // 5. A connected position selects the stage; the clock then does not
    //    move the switch.
    if (inputs.position) {
        const T value = *inputs.position;
        // Halves round away from zero and non-finite values select stage 0. The clamp precedes the
        // byte conversion; with four stages, 7.2 ends at 3.
        const T rounded = std::isfinite(value) ? std::round(value) : T(0);
        const T chosen = std::clamp(rounded, T(0), static_cast<T>(active_stages_ - 1));
        index_ = std::min<std::uint8_t>(count_ - 1, static_cast<std::uint8_t>(chosen));
        return {index_, index_ != entry, false, true};
    }
    // 6. No edge, no step.
    if (!clock_edge) {
        return {index_, index_ != entry, false, true};
    }
    // 7. One stage in the direction in use.
    bool wrapped = false;
    const std::uint8_t last = count_ - 1;
    switch (direction_in_use_) {
    case StageDirection::Forward:
        // From stage 3 of 4 the index returns to 0 and reports a wrap. With a single stage, each
        // clock step reports a wrap although the index stays at 0.
        wrapped = index_ == last;
        index_ = wrapped ? std::uint8_t{0} : static_cast<std::uint8_t>(index_ + 1);
        // Remembered so that a later change to ping-pong carries on in the direction last used.
        moving_up_ = 1;
        break;
    case StageDirection::Reverse:
        wrapped = index_ == 0;
        index_ = wrapped ? last : static_cast<std::uint8_t>(index_ - 1);
        moving_up_ = 0;
        break;
    case StageDirection::PingPong:
        // Must come before the test for the last stage, which would otherwise step down from 0.
        if (count_ == 1) {
            index_ = 0;
        } else if (index_ == last) {
            // The turn and the move off the end happen in one step, so the ends are not repeated:
            // 0, 1, 2, 1, 0 for three stages. Ping-pong reports no wrap.
            moving_up_ = 0;
            index_ = static_cast<std::uint8_t>(index_ - 1);
        } else if (index_ == 0) {
            moving_up_ = 1;
            index_ = 1;
        } else {
            index_ = static_cast<std::uint8_t>(moving_up_ != 0 ? index_ + 1 : index_ - 1);
        }
        break;
    }
    return {index_, index_ != entry, wrapped, true};
}

StageStep StageStepper::step(const StageInputs<float>& inputs) noexcept {
    return advance(inputs);
}

StageStep StageStepper::step_binary64(const StageInputs<double>& inputs) noexcept {
    return advance(inputs);
}

SwitchConnections SwitchConnections::of(std::span<const InputPlan> inputs) noexcept {
    const auto connected = [inputs](std::size_t port) {
        return port < inputs.size() && inputs[port].connected();
    };
    // The gate at port 2 has no entry, because the switch reads it whether or not it has a cable.
    return {.clock = connected(0), .reset = connected(1), .position = connected(3)};
}

template <typename T>
SequentialSwitch<T>::SequentialSwitch(std::span<const float> controls,
                                      std::span<const InputPlan> inputs) noexcept
    : stepper_(StageSettings::read(controls)), connections_(SwitchConnections::of(inputs)) {}

template <typename T>
SequentialSwitch<T>::SequentialSwitch(std::span<const double> controls,
                                      std::span<const InputPlan> inputs) noexcept
    : stepper_(StageSettings::read_binary64(controls)),
      connections_(SwitchConnections::of(inputs)) {}

template <typename T>
template <typename Control>
void SequentialSwitch<T>::run(std::span<const T> in, std::span<const Control> controls,
                              std::span<T> out) noexcept {
    LUTMORA_INVARIANT(in.size() >= fixed_inputs && out.size() >= fixed_outputs,
                      "a sequential switch has its four inputs and four outputs");
    // 1. The settings of this frame.
    if constexpr (std::is_same_v<Control, float>) {
        (void)stepper_.apply_settings(StageSettings::read(controls));
    } else {
        (void)stepper_.apply_settings(StageSettings::read_binary64(controls));
    }
    // 2. The inputs that have cables.
    StageInputs<T> inputs{.gate = in[2] >= T(0.5)};
    // An empty optional differs from zero: a position of 0 would hold stage 0, whereas an absent
    // one leaves the clock in charge.
    if (connections_.clock) {
        inputs.clock = in[0];
    }
    if (connections_.reset) {
        inputs.reset = in[1];
    }
    if (connections_.position) {
        inputs.position = in[3];
    }
    // 3. The step.
    StageStep step;
    if constexpr (std::is_same_v<T, float>) {
        step = stepper_.step(inputs);
    } else {
        step = stepper_.step_binary64(inputs);
    }
    // 4. The outputs.
    std::fill(out.begin(), out.end(), T(0));
    // The index and both flags are written before the gate test, so they are reported even when
    // the signal and stage outputs stay at zero.
    out[1] = static_cast<T>(step.index);
    out[2] = step.changed ? T(1) : T(0);
    out[3] = step.wrapped ? T(1) : T(0);
    if (!step.active) {
        return;
    }
    const std::size_t port = fixed_inputs + step.index;
    const std::size_t row = fixed_controls + step.index;
    // If the stage lacks an input port or a gain, the output stays at zero, without the offset
    // from control 7. Otherwise an input of 0.5, a stage gain of 2, control 6 at 0.5 and an offset
    // of 0.1 give 0.6.
    if (port < in.size() && row < controls.size()) {
        out[0] = ((in[port] * static_cast<T>(controls[row])) * static_cast<T>(controls[6])) +
                 static_cast<T>(controls[7]);
    }
    if (fixed_outputs + step.index < out.size()) {
        out[fixed_outputs + step.index] = T(1);
    }
}

template <typename T>
void SequentialSwitch<T>::process(std::span<const T> inputs, std::span<const float> controls,
                                  std::span<T> outputs) noexcept {
    run(inputs, controls, outputs);
}

template <typename T>
void SequentialSwitch<T>::process(std::span<const T> inputs, std::span<const double> controls,
                                  std::span<T> outputs) noexcept {
    run(inputs, controls, outputs);
}

template <typename T>
void SequentialSwitch<T>::restart(std::span<const float> controls) noexcept {
    // The connections are left alone, as they come from the input plan given at construction.
    stepper_.restart(StageSettings::read(controls));
}

template <typename T>
void SequentialSwitch<T>::restart(std::span<const double> controls) noexcept {
    stepper_.restart(StageSettings::read_binary64(controls));
}

// The member templates are defined in this source file, so a further signal type needs its own
// instantiation here.
template class SequentialSwitch<float>;
template class SequentialSwitch<double>;

} // namespace synth_core::modular
