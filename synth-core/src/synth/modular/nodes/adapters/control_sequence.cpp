// The control sequencer: its traversal core and the node's frame.
#include <synth_core/synth/modular/nodes/adapters/control_sequence.hpp>

#include <synth_core/synth/modular/nodes/adapters/trigger_edge.hpp>

#include <synth_core/synth/common/sample_rate_law.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

constexpr float sequence_value_limit = 1'000'000.0f;
constexpr float lowest_multiplier = 0.125f;
constexpr float highest_multiplier = 128.0f;
constexpr float highest_sequence_rate = 1000.0f;

// The default record of a step beyond the configured ones.
constexpr SequenceStep default_sequence_step{};

[[nodiscard]] float sequence_finite_or(float value, float fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// The multiplier is limited to 0.125 up to 128, and a non-finite one counts as 1, so the period is
// never zero while the base is positive. That matters because step divides the phase by it.
[[nodiscard]] double latched_period(float multiplier, double base) noexcept {
    const float m = std::isfinite(multiplier)
                        ? std::clamp(multiplier, lowest_multiplier, highest_multiplier)
                        : 1.0f;
    return static_cast<double>(m) * base;
}

} // namespace

// Folds everything except 1 and 2 to 0, so the casts to a direction or a step mode receive one of
// three values whatever the control holds.
std::uint8_t sequence_choice(float value) noexcept {
    const std::uint8_t v = choice_byte(value);
    return v == 1 || v == 2 ? v : 0;
}

std::array<float, 3> SequenceStep::sanitize_values() const noexcept {
    std::array<float, 3> result{};
    for (std::size_t row = 0; row < result.size(); ++row) {
        result[row] = std::clamp(sequence_finite_or(values[row], 0.0f), -sequence_value_limit,
                                 sequence_value_limit);
    }
    return result;
}

// Copes with a control span that is too short and with non-finite values by using the fallback,
// then limits the range. The loop flag has no finite check: a NaN fails the comparison and reads
// as off.
SequenceSettings SequenceSettings::read(std::span<const float> controls) noexcept {
    SequenceSettings s;
    const auto control = [&](std::size_t row, float fallback) {
        return row < controls.size() ? controls[row] : fallback;
    };
    s.rate = std::clamp(sequence_finite_or(control(0, 4.0f), 4.0f), 0.0f, highest_sequence_rate);
    s.active_steps = choice_byte(control(1, 0.0f));
    s.reset_step = choice_byte(control(2, 0.0f));
    s.direction = static_cast<SequenceDirection>(sequence_choice(control(3, 0.0f)));
    s.threshold = std::clamp(sequence_finite_or(control(4, 0.5f), 0.5f), -16.0f, 16.0f);
    s.hysteresis = std::clamp(sequence_finite_or(control(5, 0.0f), 0.0f), 0.0f, 32.0f);
    s.loop = control(7, 1.0f) >= 0.5f;
    return s;
}

// The period is measured in sample-rate units because the phase grows by the rate on every frame.
// At 48000 Hz and rate 4, a step with multiplier 1 lasts 48000 / 4 = 12000 frames; with multiplier
// 0.5 it lasts 6000.
StepTraversal::StepTraversal(float sample_rate) noexcept
    : base_period_(static_cast<double>(sanitize_node_sample_rate(sample_rate))),
      step_period_(base_period_) {}

// Changes the settings but not the position, so it can run on every frame without disturbing the
// sequence. Zero active steps become one.
void StepTraversal::apply_settings(const SequenceSettings& settings) noexcept {
    rate_ = settings.rate;
    threshold_ = settings.threshold;
    hysteresis_ = settings.hysteresis;
    active_steps_ = std::clamp<std::uint8_t>(settings.active_steps, 1,
                                             static_cast<std::uint8_t>(most_sequence_steps));
    // Relies on the active count having been limited just above; at a count of zero the
    // subtraction would go below zero. With 4 active steps a reset step of 9 becomes 3.
    reset_step_ = std::min<std::uint8_t>(settings.reset_step, active_steps_ - 1);
    direction_setting_ = settings.direction;
    loop_ = settings.loop;
}

// Takes count, direction and position from the settings, so apply_settings must run first. It
// enters no step: the traversal is marked as running but not entered, and step makes the first
// entry once the gate and clock allow it.
void StepTraversal::restart() noexcept {
    count_ = std::max<std::uint8_t>(1, active_steps_);
    direction_ = direction_setting_;
    index_ = std::min<std::uint8_t>(count_ - 1, reset_step_);
    moving_up_ = true;
    step_period_ = base_period_;
    phase_ = 0.0;
    compensation_ = 0.0;
    entered_ = false;
    running_ = true;
    changed_ = false;
    wrapped_ = false;
    finished_ = false;
    clock_level_ = false;
    reset_level_ = false;
    run_level_ = false;
    stop_level_ = false;
    select_levels_ = {};
    current_mode_ = StepMode::Normal;
    run_state_ = RunState::Running;
}

const SequenceStep& StepTraversal::record(std::span<const SequenceStep> steps,
                                          std::uint8_t i) const noexcept {
    return i < steps.size() ? steps[i] : default_sequence_step;
}

// Brings back only the position. The latched mode, the period and the phase stay as they are.
void StepTraversal::restore(const Position& p) noexcept {
    moving_up_ = p.moving_up;
    direction_ = p.direction;
    index_ = p.index;
    count_ = p.count;
}

// Mode and period are fixed on entry, so turning a step's multiplier while it plays has no effect
// until it is entered again. Its values and gate fraction are read live in step.
void StepTraversal::latch(const SequenceStep& step) noexcept {
    current_mode_ = step.mode;
    step_period_ = latched_period(step.multiplier, base_period_);
}

bool StepTraversal::at_end() const noexcept {
    switch (direction_) {
    case SequenceDirection::Forward:
        return index_ == count_ - 1;
    case SequenceDirection::Reverse:
        return index_ == 0;
    case SequenceDirection::PingPong:
        // In ping-pong the end depends on the way the traversal is heading: the last step going
        // up, the first step going down.
        return moving_up_ ? index_ == count_ - 1 : index_ == 0;
    }
    return false;
}

// Moves one step and reports whether it passed the end of the range. Ping-pong turns round instead
// of wrapping, so it reports false throughout.
bool StepTraversal::move() noexcept {
    switch (direction_) {
    case SequenceDirection::Forward:
        moving_up_ = true;
        if (index_ + 1 >= count_) {
            index_ = 0;
            return true;
        }
        ++index_;
        return false;
    case SequenceDirection::Reverse:
        moving_up_ = false;
        if (index_ == 0) {
            index_ = count_ - 1;
            return true;
        }
        --index_;
        return false;
    case SequenceDirection::PingPong:
        if (count_ <= 1) {
            return false;
        }
        // The turn uses the index, not the remembered heading. With 4 steps the order is 0, 1, 2,
        // 3, 2, 1, 0, 1, so the end steps are not repeated.
        if (index_ >= count_ - 1) {
            moving_up_ = false;
            index_ = count_ - 2;
        } else if (index_ == 0) {
            moving_up_ = true;
            index_ = 1;
        } else if (moving_up_) {
            ++index_;
        } else {
            --index_;
        }
        return false;
    }
    return false;
}

// Settles on the first step from the current index that is not a skip. The remembered position is
// where to return if there is none; after_advance decides whether wraps passed on the way are
// reported.
void StepTraversal::enter(std::span<const SequenceStep> steps, bool phase_reset,
                          const std::optional<Position>& remembered, bool after_advance) noexcept {
    // Twice the count is enough to see every step even in ping-pong, where one leg may have to
    // finish before the other begins. With 4 steps, from index 1 going up, step 0 is the sixth one
    // looked at, and 8 are allowed.
    const unsigned attempts = 2U * count_;
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        const SequenceStep& step = record(steps, index_);
        if (step.mode != StepMode::Skip) {
            latch(step);
            // The internal clock passes false here, so the part of the phase beyond the last
            // period carries over to the new step.
            if (phase_reset) {
                phase_ = 0.0;
                compensation_ = 0.0;
            }
            entered_ = true;
            changed_ = true;
            // A stop step is entered like a normal one and its change is reported, but the
            // traversal halts on it.
            running_ = step.mode != StepMode::Stop;
            run_state_ = step.mode == StepMode::Stop ? RunState::Stopped : RunState::Running;
            return;
        }
        // A skip step: one move more; a single pass ends at its end.
        if (!loop_ && at_end()) {
            entered_ = true;
            // When a single pass ends on trailing skips, the index goes back to the step played
            // last. On a start there is no such step, so the traversal stays on the skip step and
            // takes its mode.
            if (remembered) {
                restore(*remembered);
            } else {
                current_mode_ = StepMode::Skip;
            }
            running_ = false;
            run_state_ = RunState::Finished;
            finished_ = true;
            return;
        }
        const bool wrapped = move();
        if (after_advance) {
            wrapped_ = wrapped_ || wrapped;
        }
    }
    // Only skip steps.
    entered_ = true;
    // The position goes back to where it was, but the mode is set to Skip below, so the gate stays
    // shut while there is nothing to play.
    if (remembered) {
        restore(*remembered);
    }
    running_ = false;
    run_state_ = RunState::NoPlayableStep;
    current_mode_ = StepMode::Skip;
}

void StepTraversal::advance(std::span<const SequenceStep> steps, bool phase_reset) noexcept {
    // A single pass finishes without moving: the index stays on its last step and no change is
    // reported.
    if (!loop_ && at_end()) {
        running_ = false;
        run_state_ = RunState::Finished;
        finished_ = true;
        return;
    }
    const Position before = position();
    // The move must stand first. With the operands swapped, a wrap already flagged would
    // short-circuit the expression and the index would not move.
    wrapped_ = move() || wrapped_;
    enter(steps, phase_reset, before, true);
}

void StepTraversal::start(std::span<const SequenceStep> steps) noexcept {
    // Limited again because the count may be lower than the active steps when fewer steps are
    // configured.
    index_ = std::min<std::uint8_t>(reset_step_, count_ - 1);
    moving_up_ = true;
    changed_ = false;
    wrapped_ = false;
    finished_ = false;
    enter(steps, true, std::nullopt, false);
}

// Lands exactly on the target, even on a skip step, because it does not go through enter. The
// phase starts over.
void StepTraversal::jump(std::span<const SequenceStep> steps, std::uint8_t target) noexcept {
    index_ = target;
    latch(record(steps, target));
    phase_ = 0.0;
    compensation_ = 0.0;
    entered_ = true;
    changed_ = true;
    const bool stop = current_mode_ == StepMode::Stop;
    // A jump does not start a halted traversal. From Finished it goes to Held, so a later run edge
    // carries on from the chosen step instead of starting again at the reset step.
    if (running_) {
        running_ = !stop;
        run_state_ = stop ? RunState::Stopped : RunState::Running;
    } else {
        run_state_ = stop ? RunState::Stopped : RunState::Held;
    }
}

void StepTraversal::run_edge(std::span<const SequenceStep> steps) noexcept {
    switch (run_state_) {
    case RunState::Running:
    case RunState::Held:
        running_ = true;
        run_state_ = RunState::Running;
        return;
    case RunState::Finished:
    case RunState::NoPlayableStep:
        start(steps);
        return;
    case RunState::Stopped:
        // Moves past the stop step, since resuming in place would leave the traversal on it.
        // Running is set first because advance may clear it again at the end of a pass or on
        // another stop step.
        running_ = true;
        advance(steps, true);
        return;
    }
}

// Handles one frame: limits the count, reads the edges, applies one event, forms the outputs and
// only then moves the internal clock. A step reached by that clock therefore shows up in the next
// frame's outputs.
SequenceOutput StepTraversal::step(const SequenceInputs& inputs,
                                   std::span<const SequenceStep> steps,
                                   std::uint8_t configured) noexcept {
    // 1. The detector band.
    const float low = threshold_ - hysteresis_ / 2.0f;
    // The hysteresis is split evenly around the threshold: 0.5 with a hysteresis of 0.2 gives a
    // band from 0.4 to 0.6.
    const float high = threshold_ + hysteresis_ / 2.0f;

    // 2. The count; an index beyond it is entered again at once.
    const std::uint8_t configured_count =
        configured == 0 ? 1 : std::min<std::uint8_t>(configured, most_sequence_steps);
    // The smaller of the two counts applies and at least one step remains: 16 active steps with 8
    // configured give 8.
    count_ = std::max<std::uint8_t>(1, std::min(active_steps_, configured_count));
    direction_ = direction_setting_;
    const std::uint8_t wrapped_index = index_ % count_;
    // If the count shrinks to 4 while the index is 6, the traversal lands on step 2. Before the
    // first entry only the index is corrected, so no change is reported.
    if (wrapped_index != index_ && entered_) {
        jump(steps, wrapped_index);
    }
    index_ = wrapped_index;

    // 3. Edges; the highest selected step below the count wins.
    const bool clock_edge = trigger_edge(clock_level_, inputs.clock, low, high);
    // Every detector runs on every frame, whichever event wins below, because each one keeps its
    // level from frame to frame. A skipped detector could report an old edge later.
    const bool reset_edge = trigger_edge(reset_level_, inputs.reset, low, high);
    const bool run = trigger_edge(run_level_, inputs.run, low, high);
    const bool stop = trigger_edge(stop_level_, inputs.stop, low, high);
    std::optional<std::uint8_t> selected;
    for (std::size_t k = 0; k < most_sequence_steps; ++k) {
        // The detector call comes before the count test so that the level of a select input beyond
        // the count is kept up to date too.
        if (trigger_edge(select_levels_[k], inputs.select[k], low, high) && k < count_) {
            selected = static_cast<std::uint8_t>(k);
        }
    }

    // 4. The first event that applies.
    if (reset_edge) {
        // Reset comes first and does not look at the gate, so it also restarts a halted traversal.
        start(steps);
    } else if (stop) {
        // Holds in place: index and phase are kept, so a run edge resumes in the middle of the
        // step. A change flagged earlier in this frame is dropped.
        running_ = false;
        changed_ = false;
        run_state_ = RunState::Held;
    } else if (selected) {
        jump(steps, *selected);
    } else if (inputs.position) {
        const float value = *inputs.position;
        // A non-finite position selects step 0. Rounding and clamping come before the cast, as
        // converting an out-of-range float to a byte is undefined.
        const float rounded = std::isfinite(value) ? std::round(value) : 0.0f;
        const auto p =
            static_cast<std::uint8_t>(std::clamp(rounded, 0.0f, static_cast<float>(count_ - 1)));
        // Jumps only when the step differs; otherwise a steady position input would reset the
        // phase on every frame.
        if (p != index_ || !entered_) {
            jump(steps, p);
        }
        // With a position input a run edge only resumes the step. It does not leave a stop step,
        // because the position input decides the index.
        if (run && run_state_ != RunState::Stopped) {
            running_ = true;
            run_state_ = RunState::Running;
        }
    } else if (run) {
        run_edge(steps);
    } else if (inputs.gate && running_) {
        if (entered_) {
            if (inputs.clock && clock_edge) {
                advance(steps, true);
            }
        } else if (!inputs.clock || clock_edge) {
            // The first entry happens at once on the internal clock, but waits for a clock edge
            // when a clock is connected.
            start(steps);
        }
    }

    // 6. The outputs of the step now.
    const SequenceStep& current = record(steps, index_);
    SequenceOutput out;
    out.values = current.sanitize_values();
    out.index = index_;
    const float gate_fraction = sequence_finite_or(current.gate_fraction, 0.5f);
    const float offset = sequence_finite_or(inputs.rate_offset, 0.0f);
    const float rate = std::clamp(rate_ + offset, 0.0f, highest_sequence_rate);
    const bool clocked = inputs.clock.has_value();
    if (inputs.gate && entered_ && running_ && current_mode_ == StepMode::Normal) {
        if (clocked) {
            // With an external clock the gate follows the clock's detected level, and there is no
            // phase to report.
            out.gate = clock_level_;
            out.phase = 0.0;
        } else {
            // Open while the phase is below the gate fraction of the period: at fraction 0.5 and
            // period 48000, while it is under 24000. A rate of zero keeps the gate shut, since the
            // phase would not move on to close it.
            out.gate =
                rate > 0.0f &&
                static_cast<double>(std::clamp(gate_fraction, 0.0f, 1.0f)) * step_period_ > phase_;
            out.phase = phase_ / step_period_;
        }
        out.stopped = false;
    } else {
        out.gate = false;
        out.stopped = !running_;
        out.phase = clocked ? 0.0 : phase_ / step_period_;
    }
    out.changed = changed_;
    out.wrapped = wrapped_;
    out.finished = finished_;
    // These flags last for one output. They are cleared before the clock section so that an
    // advance made there can raise them for the next frame.
    changed_ = false;
    wrapped_ = false;
    finished_ = false;

    // 7. The internal clock carries its remainder into the next step.
    if (!clocked && inputs.gate && running_ && entered_) {
        // Compensated summation: the rounding error of each addition is kept and taken off the
        // next increment, so small steps added over a long time do not drift.
        const double y = static_cast<double>(rate) - compensation_;
        const double t = phase_ + y;
        compensation_ = (t - phase_) - y;
        phase_ = t;
        if (phase_ >= step_period_) {
            // Subtracting the period instead of zeroing keeps the timing exact: a phase of 48003
            // against a period of 48000 starts the next step at 3.
            phase_ -= step_period_;
            // With a position input the phase still cycles, but the step does not move by itself.
            if (!inputs.position) {
                advance(steps, false);
            }
        }
    }
    return out;
}

ControlSequenceNode::ControlSequenceNode(std::uint8_t steps, std::span<const float> controls,
                                         std::span<const InputPlan> inputs,
                                         float sample_rate) noexcept {
    LUTMORA_INVARIANT(steps <= most_sequence_steps, "a control sequencer has at most 32 steps");
    state_.configured = steps;
    state_.traversal = StepTraversal(sample_rate);
    // Which inputs have cables is recorded once, here. Ports beyond the plans given keep their
    // initial state.
    for (std::size_t port = 0; port < state_.connected.size() && port < inputs.size(); ++port) {
        state_.connected[port] = inputs[port].connected();
    }
    restart(controls);
}

// The settings go in first because the traversal's restart takes its count, direction and reset
// step from them.
void ControlSequenceNode::restart(std::span<const float> controls) noexcept {
    state_.traversal.apply_settings(SequenceSettings::read(controls));
    state_.traversal.restart();
}

void ControlSequenceNode::note_start(std::span<const float> controls) noexcept {
    // If the retrigger control is absent or below 0.5, the sequence runs on across notes.
    if (retrigger_control < controls.size() && controls[retrigger_control] >= 0.5f) {
        restart(controls);
    }
}

void ControlSequenceNode::copy_from(const ControlSequenceNode& other) noexcept {
    // Only state built alike may be copied, because the step count and the cable map come along
    // with the position and the phase.
    LUTMORA_INVARIANT(other.state_.configured == state_.configured &&
                          other.state_.connected == state_.connected,
                      "checkpoint twins of a control sequencer share its construction");
    state_ = other.state_;
}

void ControlSequenceNode::process(std::span<const float> inputs, std::span<const float> controls,
                                  std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= first_select_input, "a control sequencer has its inputs");
    LUTMORA_INVARIANT(controls.size() >= fixed_controls, "a control sequencer has its controls");
    LUTMORA_INVARIANT(outputs.size() >= 3, "a control sequencer has its row outputs");
    ControlSequencerState& s = state_;
    // 1. The settings.
    s.traversal.apply_settings(SequenceSettings::read(controls));
    // 2. The steps that have controls.
    const std::size_t with_controls =
        std::min<std::size_t>((controls.size() - fixed_controls) / controls_per_step, s.configured);
    // The division drops an incomplete last row, and the configured count limits the rest. Steps
    // without controls keep the record they already have.
    for (std::size_t k = 0; k < with_controls; ++k) {
        const std::size_t row = fixed_controls + controls_per_step * k;
        s.steps[k] = SequenceStep{
            .values = {controls[row], controls[row + 1], controls[row + 2]},
            .multiplier = controls[row + 3],
            .gate_fraction = controls[row + 4],
            .mode = static_cast<StepMode>(sequence_choice(controls[row + 5])),
        };
    }
    // 3. The inputs with cables, and the traversal's frame.
    const auto connected = [&](std::size_t port) -> std::optional<float> {
        // An empty result means no cable, which differs from a cable carrying zero: without a
        // clock cable the internal clock runs, while a clock cable at zero holds the sequence
        // until an edge.
        if (port < s.connected.size() && s.connected[port] && port < inputs.size()) {
            return inputs[port];
        }
        return std::nullopt;
    };
    SequenceInputs in;
    in.clock = connected(0);
    in.reset = connected(1);
    in.gate = inputs[2] >= 0.5f;
    in.position = connected(3);
    in.rate_offset = inputs[4];
    in.run = connected(5);
    in.stop = connected(6);
    for (std::size_t k = 0; k < most_sequence_steps; ++k) {
        in.select[k] = connected(first_select_input + k);
    }
    const std::span<const SequenceStep> steps =
        std::span<const SequenceStep>(s.steps).first(s.configured);
    const SequenceOutput out = s.traversal.step(in, steps, s.configured);
    // 4. The outputs the span holds.
    for (std::size_t row = 0; row < 3; ++row) {
        // Scales and then offsets each row. A value of 2 with scale 0.5 and offset 1 gives 2 * 0.5
        // + 1 = 2.
        outputs[row] = out.values[row] * controls[8 + row] + controls[11 + row];
    }
    const std::array<float, fixed_outputs - 3> flags{
        static_cast<float>(out.index), out.gate ? 1.0f : 0.0f,    out.changed ? 1.0f : 0.0f,
        out.wrapped ? 1.0f : 0.0f,     out.stopped ? 1.0f : 0.0f, static_cast<float>(out.phase),
        out.finished ? 1.0f : 0.0f};
    // A shorter output span receives just the leading flags that fit, so the order of the array
    // above is the order of the ports.
    for (std::size_t i = 0; i < flags.size() && 3 + i < outputs.size(); ++i) {
        outputs[3 + i] = flags[i];
    }
    const std::size_t step_output = fixed_outputs + out.index;
    // Only the current step's output is written, and only while the gate input is high. The other
    // step outputs keep what the span held on entry.
    if (in.gate && step_output < outputs.size()) {
        outputs[step_output] = 1.0f;
    }
}

} // namespace synth_core::modular
