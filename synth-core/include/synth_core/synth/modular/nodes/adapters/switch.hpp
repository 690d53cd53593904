// The `sequential_switch` node and its stage stepper.
//
// The switch passes one of up to 16 channel inputs and moves to the next
// stage on each rising clock edge: forward (wrapping to stage 0), in reverse
// (wrapping to the last stage) or back and forth (turning at both ends,
// never wrapping). The clock and reset inputs are Schmitt triggers on one
// threshold and hysteresis: high at threshold + hysteresis / 2 or more, low
// again below threshold − hysteresis / 2; a value that is not finite reads
// low. A reset edge returns to the reset stage, moving up, even while the
// gate is closed; clock edges count only while the gate is open and the
// position input has no cable. With a cable the position input selects the
// stage directly (rounded, halves away from zero; NaN selects stage 0).
//
//   controls 0 "Active stages", 1 "Reset stage (zero-based)", 2 direction
//            (0 forward, 1 reverse, 2 ping-pong), 3 threshold, 4 hysteresis
//            width, 5 "Reset on note", 6 "Output gain", 7 "Output offset",
//            8 + k channel k's signed gain
//   inputs   0 clock, 1 reset, 2 gate (open at 0.5 or more), 3 position (the
//            clock, reset and position read only with a cable), 4 + k
//            channel k
//   outputs  0 input (4 + i) × control (8 + i) × control 6 + control 7 for
//            the stage i while the gate is open (else 0), 1 stage index, 2
//            stage changed, 3 wrapped, 4 + k 1 for the selected channel
//            while the gate is open
//
// The stepper is the one core of both precisions: the binary64 graphs' wide
// value node runs it with binary64 inputs.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::modular {

inline constexpr std::uint8_t most_switch_stages = 16;

enum class StageDirection : std::uint8_t {
    Forward = 0,
    Reverse = 1,
    PingPong = 2,
};

// The five settings of a stage-stepping node, read from its controls 0 to 4.
// The three bytes are the control clamped to 0 … 255 and truncated (NaN
// gives 0); a direction other than 1 or 2 reads as forward.
struct StageSettings {
    static constexpr std::size_t control_count = 5;

    float threshold = 0.5f;
    float hysteresis = 0.0f;
    std::uint8_t active_stages = 1;
    std::uint8_t reset_stage = 0;
    StageDirection direction = StageDirection::Forward;

    // From binary32 or binary64 control values (at least five: fewer is a
    // program fault); the thresholds are kept in binary32.
    [[nodiscard]] static StageSettings read(std::span<const float> controls) noexcept;
    [[nodiscard]] static StageSettings read_binary64(std::span<const double> controls) noexcept;

    friend constexpr bool operator==(const StageSettings&, const StageSettings&) = default;
};

// One frame's inputs; an input without a cable is absent.
template <typename T>
struct StageInputs {
    std::optional<T> clock{};
    std::optional<T> reset{};
    bool gate = false;
    std::optional<T> position{};
};

// One frame's result: the stage, whether it differs from the stage at entry,
// whether a clock step wrapped around, and whether the switch passes its
// stage (the gate is open).
struct StageStep {
    std::uint8_t index = 0;
    bool changed = false;
    bool wrapped = false;
    bool active = false;
    friend constexpr bool operator==(const StageStep&, const StageStep&) = default;
};

// The thresholds `apply_settings` made safe.
struct StageThresholds {
    float threshold = 0.5f;
    float hysteresis = 0.0f;
    friend constexpr bool operator==(const StageThresholds&, const StageThresholds&) = default;
};

class StageStepper {
public:
    // At the reset stage (within the active stages), moving up, both
    // detectors low.
    explicit StageStepper(const StageSettings& settings) noexcept;

    // Takes the settings: threshold 0.5 when not finite, else within ±16;
    // hysteresis 0 when not finite, else within 0 … 32; 0 active stages read
    // as 1 and more than 16 as 16; the reset stage at most the last active
    // one. Leaves the stage where it is.
    StageThresholds apply_settings(const StageSettings& settings) noexcept;

    // The settings applied and the stepper as new: the restart of a voice
    // reset, and of a note start while "Reset on note" is high.
    void restart(const StageSettings& settings) noexcept;

    // One frame with binary32 or binary64 inputs (the binary64 detectors
    // compare against the thresholds widened, the position rounds in
    // binary64).
    [[nodiscard]] StageStep step(const StageInputs<float>& inputs) noexcept;
    [[nodiscard]] StageStep step_binary64(const StageInputs<double>& inputs) noexcept;

    [[nodiscard]] std::uint8_t index() const noexcept { return index_; }
    [[nodiscard]] bool moving_up() const noexcept { return moving_up_ != 0; }
    [[nodiscard]] std::uint8_t count() const noexcept { return count_; }
    [[nodiscard]] std::uint8_t active_stages() const noexcept { return active_stages_; }
    [[nodiscard]] std::uint8_t reset_stage() const noexcept { return reset_stage_; }
    [[nodiscard]] StageDirection direction() const noexcept { return direction_in_use_; }
    [[nodiscard]] StageThresholds thresholds() const noexcept { return {threshold_, hysteresis_}; }
    [[nodiscard]] bool clock_high() const noexcept { return clock_level_ != 0; }
    [[nodiscard]] bool reset_high() const noexcept { return reset_level_ != 0; }

    friend constexpr bool operator==(const StageStepper&, const StageStepper&) = default;

private:
    template <typename T>
    [[nodiscard]] StageStep advance(const StageInputs<T>& inputs) noexcept;

    std::uint8_t moving_up_ = 1;
    StageDirection direction_in_use_ = StageDirection::Forward;
    std::uint8_t index_ = 0;
    std::uint8_t count_ = 1;
    float threshold_ = 0.5f;
    float hysteresis_ = 0.0f;
    std::uint8_t active_stages_ = 1;
    std::uint8_t reset_stage_ = 0;
    StageDirection direction_setting_ = StageDirection::Forward;
    std::uint8_t clock_level_ = 0;
    std::uint8_t reset_level_ = 0;
};

// Which of the clock, reset and position inputs have a cable, fixed when the
// state is built.
struct SwitchConnections {
    bool clock = false;
    bool reset = false;
    bool position = false;

    [[nodiscard]] static SwitchConnections of(std::span<const InputPlan> inputs) noexcept;
    friend constexpr bool operator==(const SwitchConnections&, const SwitchConnections&) = default;
};

// The switch in the signal precision T of its graph.
template <typename T>
class SequentialSwitch {
public:
    static constexpr std::size_t fixed_inputs = 4;
    static constexpr std::size_t fixed_outputs = 4;
    static constexpr std::size_t fixed_controls = 8;

    // At the settings of `controls` (binary32 or binary64 values), with the
    // input connections of the compiled node.
    SequentialSwitch(std::span<const float> controls, std::span<const InputPlan> inputs) noexcept;
    SequentialSwitch(std::span<const double> controls, std::span<const InputPlan> inputs) noexcept;

    // One frame from the node's ports (at least four inputs and four
    // outputs; a stage without its input or its gain row passes 0), with
    // the controls in either precision; output 0 is formed in T.
    void process(std::span<const T> inputs, std::span<const float> controls,
                 std::span<T> outputs) noexcept;
    void process(std::span<const T> inputs, std::span<const double> controls,
                 std::span<T> outputs) noexcept;

    // The settings of `controls` and the stepper as new.
    void restart(std::span<const float> controls) noexcept;
    void restart(std::span<const double> controls) noexcept;

    [[nodiscard]] const StageStepper& stepper() const noexcept { return stepper_; }
    [[nodiscard]] const SwitchConnections& connections() const noexcept { return connections_; }

    friend constexpr bool operator==(const SequentialSwitch&, const SequentialSwitch&) = default;

private:
    template <typename Control>
    void run(std::span<const T> inputs, std::span<const Control> controls,
             std::span<T> outputs) noexcept;

    StageStepper stepper_;
    SwitchConnections connections_;
};

extern template class SequentialSwitch<float>;
extern template class SequentialSwitch<double>;

// The switch of binary32 graphs; the wide value node runs the binary64 one.
using SwitchNode = SequentialSwitch<float>;

} // namespace synth_core::modular
