// The wide value node: the one binary64-signal adapter of the value-holding
// kinds in graphs whose signals are binary64, each run by its binary32
// kind's rule in binary64:
//   `sample_hold`        SampleHold<double>;
//   `sample_hold_bank`   SampleHoldBank<double> (its channel settings stay
//                        binary32), in a block of its own;
//   `sequential_switch`  SequentialSwitch<double>: the stage stepper on
//                        binary64 inputs, output 0 formed in binary64;
//   `unit_delay`         one binary64 value, which the graph's dispatcher
//                        publishes at the start of a frame and stores at its
//                        end; evaluation leaves its outputs at 0.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/switch.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

namespace synth_core::modular {

// The unit delay's stored value.
template <typename T>
struct UnitDelayValue {
    T value{};
    friend constexpr bool operator==(const UnitDelayValue&, const UnitDelayValue&) = default;
};

class WideValueNode {
public:
    // From the node's kind code (its tag in byte 0, its count in byte 1):
    // tags 22 `sample_hold`, 23 `sample_hold_bank`, 28 `sequential_switch`
    // (its settings read from `controls`, binary32 or binary64 values), 30
    // `unit_delay`, with the input connections of the compiled node. Any
    // other tag is "internal error: entered unreachable code: compiled wide
    // value family".
    WideValueNode(std::uint32_t kind_code, std::span<const InputPlan> inputs,
                  std::span<const float> controls = {});
    WideValueNode(std::uint32_t kind_code, std::span<const InputPlan> inputs,
                  std::span<const double> controls);

    // One frame, with binary64 or binary32 controls; binary64 signals.
    void process(std::span<const double> inputs, std::span<const double> controls,
                 std::span<double> outputs) noexcept;
    void process_binary32_controls(std::span<const double> inputs, std::span<const float> controls,
                                   std::span<double> outputs) noexcept;

    // A voice reset, with binary64 or binary32 controls: the hold at 0 with
    // its gate low, the bank restarted, the switch restarted on the
    // controls' settings, the unit delay's value 0.
    void restart(std::span<const double> controls) noexcept;
    void restart_binary32_controls(std::span<const float> controls) noexcept;
    // A note start, on the targets of the controls' smoothers: the bank
    // restarts when control 0 ("Reset hold bank on note") is at least 0.5,
    // the switch when control 5 ("Reset on note") is; the hold and the unit
    // delay keep their values.
    void note_restart(std::span<const float> controls) noexcept;

    // A checkpoint twin's state, field for field; a twin of another member
    // of the family is the program fault "internal error: entered
    // unreachable code: checkpoint wide value family".
    void copy_state_from(const WideValueNode& other) noexcept;

    [[nodiscard]] const SampleHold<double>* hold() const noexcept {
        return std::get_if<SampleHold<double>>(&state_);
    }
    [[nodiscard]] const SampleHoldBank<double>* bank() const noexcept;
    [[nodiscard]] const SequentialSwitch<double>* sequential_switch() const noexcept {
        return std::get_if<SequentialSwitch<double>>(&state_);
    }
    // The unit delay's value, else nothing.
    [[nodiscard]] UnitDelayValue<double>* unit_delay() noexcept {
        return std::get_if<UnitDelayValue<double>>(&state_);
    }

private:
    template <typename Control>
    void run(std::span<const double> inputs, std::span<const Control> controls,
             std::span<double> outputs) noexcept;
    template <typename Control>
    void restart_on(std::span<const Control> controls) noexcept;

    std::variant<SampleHold<double>, std::unique_ptr<SampleHoldBank<double>>,
                 SequentialSwitch<double>, UnitDelayValue<double>>
        state_;
};

} // namespace synth_core::modular
