// The `control_sequencer` node: up to 32 steps of three value rows, with
// per-step duration multipliers, gate fractions and modes (normal, skip,
// stop), forward, reverse or ping-pong traversal, looping or one pass, and
// trigger inputs for clock, reset, run, stop and direct step selection, plus
// a position input.
//
//   controls 0 internal rate (Hz), 1 active steps, 2 reset step, 3
//            direction (0 forward, 1 reverse, 2 ping-pong), 4 threshold, 5
//            hysteresis, 6 "Reset on note", 7 traversal (0 once, 1 loop), 8 …
//            10 row gains, 11 … 13 row offsets, per step k: 14 + 6k … 16 + 6k
//            row values, 17 + 6k duration multiplier, 18 + 6k gate fraction,
//            19 + 6k mode (0 normal, 1 skip, 2 stop)
//   inputs   0 clock, 1 reset, 2 gate (runs at 0.5 or more), 3 position, 4
//            rate offset Hz, 5 run, 6 stop, 7 + k select step k; inputs 0, 1,
//            3, 5, 6 and 7 + k are read only with a cable, 2 and 4 always
//   outputs  0 … 2 the step's rows (value × gain + offset), 3 step index, 4
//            gate, 5 step changed, 6 wrapped, 7 stopped, 8 phase within the
//            step, 9 finished, 10 + index 1 while the gate input is high
// Durations and modes are latched when a step is entered; values, gains
// and offsets are live. Changed, wrapped and finished show for one frame.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::modular {

inline constexpr std::size_t most_sequence_steps = 32;

enum class StepMode : std::uint8_t {
    Normal = 0,
    Skip = 1,
    Stop = 2,
};

enum class SequenceDirection : std::uint8_t {
    Forward = 0,
    Reverse = 1,
    PingPong = 2,
};

// Where a sequence stands: running, held by a stop trigger, stopped at a
// stop step, finished (one pass ended) or without a playable step.
enum class RunState : std::uint8_t {
    Running = 0,
    Held = 1,
    Stopped = 2,
    Finished = 3,
    NoPlayableStep = 4,
};

// A choice control's value: v = clamp(value, 0, 255) truncated (NaN 0);
// 1 and 2 select themselves, every other v selects 0.
[[nodiscard]] std::uint8_t sequence_choice(float value) noexcept;

struct SequenceStep {
    std::array<float, 3> values{};
    float multiplier = 1.0f;
    float gate_fraction = 0.5f;
    StepMode mode = StepMode::Normal;

    // Each row value clamped to ±1000000, 0 when not finite.
    [[nodiscard]] std::array<float, 3> sanitize_values() const noexcept;

    friend constexpr bool operator==(const SequenceStep&, const SequenceStep&) = default;
};

// Controls 0 to 7 as the traversal reads them.
struct SequenceSettings {
    float rate = 4.0f;
    std::uint8_t active_steps = 0;
    std::uint8_t reset_step = 0;
    SequenceDirection direction = SequenceDirection::Forward;
    float threshold = 0.5f;
    float hysteresis = 0.0f;
    bool loop = true;

    // Rate 4 when not finite, clamped to 0 … 1000; active steps and reset
    // step read as bytes (clamped to 0 … 255, truncated, NaN 0); direction
    // as a choice; threshold 0.5 when not finite, else ±16; hysteresis 0
    // when not finite, else 0 … 32; looping while control 7 is 0.5 or more.
    // Missing controls keep these defaults.
    [[nodiscard]] static SequenceSettings read(std::span<const float> controls) noexcept;

    friend constexpr bool operator==(const SequenceSettings&, const SequenceSettings&) = default;
};

// One frame's inputs; an input without a cable is absent.
struct SequenceInputs {
    std::optional<float> clock{};
    std::optional<float> reset{};
    bool gate = false;
    std::optional<float> position{};
    float rate_offset = 0.0f;
    std::optional<float> run{};
    std::optional<float> stop{};
    std::array<std::optional<float>, most_sequence_steps> select{};
};

struct SequenceOutput {
    std::array<float, 3> values{}; // the step's row values, sanitised
    std::uint8_t index = 0;
    bool gate = false;
    bool changed = false;
    bool wrapped = false;
    bool stopped = false;
    double phase = 0.0; // within the step, 0 … 1
    bool finished = false;
};

// The sequencer core: the traversal over the steps, its detectors and its
// internal clock.
class StepTraversal {
public:
    // At the node's rate (48000 when not finite, else clamped to 8000 …
    // 1536000): the base period of a step at 1 Hz.
    explicit StepTraversal(float sample_rate) noexcept;

    void apply_settings(const SequenceSettings& settings) noexcept;

    // One frame over `steps` (the configured ones; a step at or beyond them
    // reads the default record) of a sequencer of `configured` steps.
    [[nodiscard]] SequenceOutput step(const SequenceInputs& inputs,
                                      std::span<const SequenceStep> steps,
                                      std::uint8_t configured) noexcept;

    // The state of a voice reset, after `apply_settings`: the reset step,
    // nothing entered, running, every level and flag cleared.
    void restart() noexcept;

    // The step at the reset step entered with the phase reset.
    void start(std::span<const SequenceStep> steps) noexcept;
    // One move in the direction of travel, then the entry of the step met.
    void advance(std::span<const SequenceStep> steps, bool phase_reset) noexcept;

    [[nodiscard]] std::uint8_t index() const noexcept { return index_; }
    [[nodiscard]] std::uint8_t count() const noexcept { return count_; }
    [[nodiscard]] RunState run_state() const noexcept { return run_state_; }
    [[nodiscard]] StepMode current_mode() const noexcept { return current_mode_; }
    [[nodiscard]] bool entered() const noexcept { return entered_; }
    [[nodiscard]] bool running() const noexcept { return running_; }
    [[nodiscard]] double step_period() const noexcept { return step_period_; }
    [[nodiscard]] double phase() const noexcept { return phase_; }

    friend constexpr bool operator==(const StepTraversal&, const StepTraversal&) = default;

private:
    struct Position {
        bool moving_up = true;
        SequenceDirection direction = SequenceDirection::Forward;
        std::uint8_t index = 0;
        std::uint8_t count = 1;
    };

    [[nodiscard]] bool at_end() const noexcept;
    // One move; true when it wrapped.
    bool move() noexcept;
    void enter(std::span<const SequenceStep> steps, bool phase_reset,
               const std::optional<Position>& restore, bool after_advance) noexcept;
    void jump(std::span<const SequenceStep> steps, std::uint8_t target) noexcept;
    void run_edge(std::span<const SequenceStep> steps) noexcept;
    void latch(const SequenceStep& step) noexcept;
    [[nodiscard]] Position position() const noexcept {
        return {moving_up_, direction_, index_, count_};
    }
    void restore(const Position& p) noexcept;
    [[nodiscard]] const SequenceStep& record(std::span<const SequenceStep> steps,
                                             std::uint8_t i) const noexcept;

    double base_period_ = 48000.0;
    double step_period_ = 48000.0;
    double phase_ = 0.0;
    double compensation_ = 0.0;
    float rate_ = 4.0f;
    float threshold_ = 0.5f;
    float hysteresis_ = 0.0f;
    std::uint8_t active_steps_ = 1;
    std::uint8_t reset_step_ = 0;
    SequenceDirection direction_setting_ = SequenceDirection::Forward;
    bool loop_ = true;
    RunState run_state_ = RunState::Running;
    StepMode current_mode_ = StepMode::Normal;
    bool clock_level_ = false;
    bool reset_level_ = false;
    bool run_level_ = false;
    bool stop_level_ = false;
    std::array<bool, most_sequence_steps> select_levels_{};
    bool moving_up_ = true;
    SequenceDirection direction_ = SequenceDirection::Forward;
    std::uint8_t index_ = 0;
    std::uint8_t count_ = 1;
    bool entered_ = false;
    bool running_ = true;
    bool changed_ = false;
    bool wrapped_ = false;
    bool finished_ = false;
};

struct ControlSequencerState {
    std::array<SequenceStep, most_sequence_steps> steps{};
    std::uint8_t configured = 0; // n
    StepTraversal traversal{48000.0f};
    std::array<bool, 39> connected{};

    friend constexpr bool operator==(const ControlSequencerState&,
                                     const ControlSequencerState&) = default;
};

class ControlSequenceNode {
public:
    static constexpr std::size_t fixed_controls = 14;
    static constexpr std::size_t controls_per_step = 6;
    static constexpr std::size_t fixed_outputs = 10;
    static constexpr std::size_t first_select_input = 7;
    // "Reset on note": a note start restarts the sequencer while its
    // smoother's target is at 0.5 or more.
    static constexpr std::size_t retrigger_control = 6;

    // `steps` steps (more than 32 is a program fault), restarted from the
    // initial controls, with the compiled node's input connections, at the
    // node's rate.
    ControlSequenceNode(std::uint8_t steps, std::span<const float> controls,
                        std::span<const InputPlan> inputs, float sample_rate) noexcept;

    // One frame from the node's ports: at least 7 inputs, 14 controls and 3
    // outputs, outputs already at 0.
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // The settings read again, then the traversal restarted: every voice
    // reset, and a note start while control 6 is high.
    void restart(std::span<const float> controls) noexcept;
    // A note start: `restart` while control 6 (its smoother's target) is at
    // 0.5 or more.
    void note_start(std::span<const float> controls) noexcept;
    // The steps and the traversal, from a checkpoint twin built from the
    // same row (the same steps, connections and rate).
    void copy_from(const ControlSequenceNode& other) noexcept;

    [[nodiscard]] const ControlSequencerState& state() const noexcept { return state_; }

    friend constexpr bool operator==(const ControlSequenceNode&,
                                     const ControlSequenceNode&) = default;

private:
    ControlSequencerState state_{};
};

} // namespace synth_core::modular
