// The `trigger_delay` node: a bank of up to 32 channels, each waiting for a
// rising edge on its trigger, letting a delay pass and then emitting a
// rectangular pulse of a width and a live level. Delay and width are in
// milliseconds, turned into whole frames exactly (ClockFraction) and latched
// when the trigger arrives.
//
//   controls 0 coupling (0 independent, 1 parallel: channel 0's edge arms
//            every channel, 2 series: a channel's pulse start arms the next
//            in the same frame), 1 "Reset bank on note", per channel k:
//            2 + 6k delay ms, 3 + 6k width ms, 4 + 6k threshold, 5 + 6k
//            hysteresis, 6 + 6k busy policy (0 ignore, 1 restart, 2 extend),
//            7 + 6k level
//   inputs   0 reset (read only with a cable), 1 enable (runs at 0.5 or
//            more), per channel 2 + 3k trigger (channel 0's always read, the
//            others' only with a cable), 3 + 3k delay offset ms, 4 + 3k width
//            offset ms
//   outputs  0 any active, 1 any fired, per channel 2 + 3k pulse value,
//            3 + 3k fired, 4 + 3k active
// Choice controls read v = the value clamped to 0 … 255 and truncated (NaN
// gives 0): 0 selects 0, 2 selects 2, anything else 1. While enable is low
// the bank freezes (nothing counts down or fires; detector levels still
// follow); a reset edge clears every channel in its frame. A bank of 0
// channels runs one channel whose trigger is never read and writes
// outputs 0 and 1 only. The state is about 2 kB: node storage keeps it
// in a block of its own.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>
#include <synth_core/synth/trigger_delay/clock/fraction.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::modular {

inline constexpr std::size_t most_trigger_channels = 32;

// What a trigger arriving at a busy channel does.
enum class BusyPolicy : std::uint8_t {
    Ignore = 0,
    Restart = 1,
    Extend = 2,
};

// A choice control's value: v = clamp(value, 0, 255) truncated (NaN 0);
// 0 and 2 select themselves, every other v selects 1.
[[nodiscard]] std::uint8_t trigger_choice(float value) noexcept;

// One channel's settings, copied from its controls each frame.
struct TriggerChannelParams {
    float delay_ms = 0.0f;
    float width_ms = 10.0f;
    float threshold = 0.5f;
    float hysteresis = 0.0f;
    float level = 1.0f;
    BusyPolicy policy = BusyPolicy::Restart;

    // Delay 0 and width 10 when not finite, both clamped to 0 … 60000;
    // threshold 0.5 when not finite, else ±16; hysteresis 0 when not finite,
    // else 0 … 32; level 1 when not finite, clamped to ±16; the policy as it
    // is.
    [[nodiscard]] static TriggerChannelParams sanitize(const TriggerChannelParams& raw) noexcept;

    friend constexpr bool operator==(const TriggerChannelParams&,
                                     const TriggerChannelParams&) = default;
};

// One channel's run-time record.
struct TriggerChannel {
    std::uint64_t delay_left = 0;   // frames until the pulse starts, while pending
    std::uint64_t stored_width = 0; // the pulse width latched at arming
    std::uint64_t pulse_left = 0;   // frames the running pulse stays high
    bool pending = false;
    bool chain = false; // its pulse start arms the next channel

    [[nodiscard]] bool busy() const noexcept { return pulse_left != 0 || pending; }

    friend constexpr bool operator==(const TriggerChannel&, const TriggerChannel&) = default;
};

struct TriggerDelay {
    // Arms `channel` with a delay and a width in frames. A busy channel
    // (pending, or its pulse running) under Ignore does nothing; under
    // Extend it keeps its delay and chain flag and only lengthens: the
    // stored width while pending, else the running pulse. An idle channel,
    // or a busy one under Restart, starts pending afresh.
    static void arm(TriggerChannel& channel, std::uint64_t delay_frames, std::uint64_t width_frames,
                    bool chain, BusyPolicy policy) noexcept;
};

struct TriggerDelayState {
    std::array<bool, most_trigger_channels> trigger_levels{};
    std::array<TriggerChannel, most_trigger_channels> records{};
    std::uint8_t running = 1; // the channels that run: n, or 1 for n = 0
    trigger_delay::ClockFraction clock{48000.0f};
    bool reset_level = false;
    std::array<bool, most_trigger_channels> trigger_connected{};
    std::array<TriggerChannelParams, most_trigger_channels> params{};
    std::uint8_t channels = 0; // n
    bool reset_connected = false;

    friend constexpr bool operator==(const TriggerDelayState&, const TriggerDelayState&) = default;
};

class TriggerDelayNode {
public:
    static constexpr std::size_t fixed_controls = 2;
    static constexpr std::size_t controls_per_channel = 6;
    static constexpr std::size_t fixed_inputs = 2;
    static constexpr std::size_t inputs_per_channel = 3;
    static constexpr std::size_t fixed_outputs = 2;
    static constexpr std::size_t outputs_per_channel = 3;
    // "Reset bank on note": a note start restarts the bank while its
    // smoother's target is at 0.5 or more.
    static constexpr std::size_t retrigger_control = 1;

    // `channels` channels (more than 32 is a program fault), the trigger and
    // reset connections of the compiled node's inputs, at the node's rate.
    TriggerDelayNode(std::uint8_t channels, std::span<const InputPlan> inputs,
                     float sample_rate) noexcept;

    // One frame from the node's ports (at least two inputs and two outputs,
    // outputs already at 0).
    void process(std::span<const float> inputs, std::span<const float> controls,
                 std::span<float> outputs) noexcept;

    // Every channel idle and every detector level low: a voice reset, and a
    // note start while control 1 is high.
    void restart() noexcept;
    // A note start: `restart` while control 1 (its smoother's target) is at
    // 0.5 or more.
    void note_start(std::span<const float> controls) noexcept;
    // The channel records, detector levels and settings, from a checkpoint
    // twin built from the same row (the same channels, connections and rate).
    void copy_from(const TriggerDelayNode& other) noexcept;

    [[nodiscard]] const TriggerDelayState& state() const noexcept { return state_; }

    friend constexpr bool operator==(const TriggerDelayNode&, const TriggerDelayNode&) = default;

private:
    TriggerDelayState state_{};
};

} // namespace synth_core::modular
