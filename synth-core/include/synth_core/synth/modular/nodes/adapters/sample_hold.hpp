// The sample-and-hold nodes, in the signal precision of their graph.
//
// `sample_hold` (SampleHold): input 1 rising through 0.5 latches input 0;
// output 0 is the held value. A NaN gate counts as low.
//
// `sample_hold_bank` (SampleHoldBank): up to 32 channels, each capturing its
// signal on a Schmitt-triggered clock: the level rises at threshold +
// hysteresis / 2 or more and falls below threshold − hysteresis / 2. Capture
// modes: 0 rising edge, 1 falling edge, 2 either, 3 track while high, 4 track
// while low (5 and up read as 0). A channel follows its own clock input when
// that has a cable, else the shared clock; a clock that is not finite is
// absent and captures nothing. Captures need enable high, no reset in the
// frame and a finite signal; a reset edge (shared or the channel's, high at
// 0.5) and the first frame load the channel's reset value. The mapped value
// offset + gain × held is formed live in binary64.
//
//   controls 0 "Reset hold bank on note", then per channel k: 1 + 6k mode,
//            2 + 6k threshold, 3 + 6k hysteresis, 4 + 6k gain, 5 + 6k offset,
//            6 + 6k reset value
//   inputs   0 shared clock, 1 shared reset (read only with a cable), 2
//            enable, per channel 3 + 3k signal, 4 + 3k clock, 5 + 3k reset
//            (each read only with a cable)
//   outputs  0 any captured, 1 any tracking, per channel 2 + 4k held, 3 + 4k
//            mapped, 4 + 4k captured, 5 + 4k tracking
// A bank of 0 channels runs one default channel and writes outputs 0 and 1
// only. The state is about a kilobyte (a little more in binary64): node storage keeps
// it in a block of its own.
#pragma once

#include <synth_core/synth/modular/compile/compiled_node.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace synth_core::modular {

template <typename T>
struct SampleHold {
    T held{};
    bool high = false; // the gate was high on the previous frame

    // One frame: latches `signal` when `gate` rises through 0.5; the held
    // value.
    T process(T signal, T gate) noexcept {
        const bool now = gate >= T(0.5);
        if (now && !high) {
            held = signal;
        }
        high = now;
        return held;
    }
    // Held 0, gate low.
    void restart() noexcept { *this = SampleHold{}; }

    friend constexpr bool operator==(const SampleHold&, const SampleHold&) = default;
};

inline constexpr std::size_t most_hold_channels = 32;

// One channel's settings, copied from its controls each frame; a channel
// without controls runs on these defaults.
struct HoldChannelParams {
    float threshold = 0.5f;
    float hysteresis = 0.0f;
    float gain = 1.0f;
    float offset = 0.0f;
    float reset_value = 0.0f;
    std::uint8_t mode = 0;
    friend constexpr bool operator==(const HoldChannelParams&, const HoldChannelParams&) = default;
};

// One frame's inputs; an input without a cable (or past the channels with
// controls) is absent.
template <typename T>
struct HoldBankInputs {
    T shared_clock{};
    std::optional<T> shared_reset{};
    bool enable = false;
    std::array<T, most_hold_channels> signals{};
    std::array<std::optional<T>, most_hold_channels> clocks{};
    std::array<std::optional<T>, most_hold_channels> resets{};
};

template <typename T>
struct HoldBankOutputs {
    bool any_captured = false;
    bool any_tracking = false;
    std::array<T, most_hold_channels> held{};
    std::array<T, most_hold_channels> mapped{};
    std::array<bool, most_hold_channels> captured{};
    std::array<bool, most_hold_channels> tracking{};
};

template <typename T>
struct SampleHoldBankState {
    std::array<bool, most_hold_channels> clock_levels{};
    std::array<bool, most_hold_channels> reset_levels{};
    std::uint8_t running = 1; // the channels that run: n, or 1 for n = 0
    std::array<T, most_hold_channels> held{};
    bool shared_reset_level = false;
    bool initialized = false;
    std::array<bool, most_hold_channels> clock_connected{};
    std::array<bool, most_hold_channels> reset_connected{};
    std::array<HoldChannelParams, most_hold_channels> params{};
    std::uint8_t channels = 0; // n
    bool shared_reset_connected = false;
    friend constexpr bool operator==(const SampleHoldBankState&,
                                     const SampleHoldBankState&) = default;
};

template <typename T>
class SampleHoldBank {
public:
    static constexpr std::size_t fixed_inputs = 3;
    static constexpr std::size_t fixed_outputs = 2;

    // `channels` channels (more than 32 is a program fault), with the input
    // connections of the compiled node.
    SampleHoldBank(std::uint8_t channels, std::span<const InputPlan> inputs) noexcept;

    // One frame from the node's ports (at least three inputs and two
    // outputs); the controls in either precision, the channel settings read
    // as binary32.
    void process(std::span<const T> inputs, std::span<const float> controls,
                 std::span<T> outputs) noexcept;
    void process(std::span<const T> inputs, std::span<const double> controls,
                 std::span<T> outputs) noexcept;

    // One frame of the channels from an input record, the first `params`
    // channels on their settings and the others on the defaults; the output
    // record starts cleared.
    [[nodiscard]] HoldBankOutputs<T> step(std::size_t params,
                                          const HoldBankInputs<T>& inputs) noexcept;

    // Clock, reset and shared reset levels low and the bank uninitialised,
    // so that the next frame loads every reset value: a voice reset, and a
    // note start while control 0 is high.
    void restart() noexcept;

    [[nodiscard]] const SampleHoldBankState<T>& state() const noexcept { return state_; }

    friend constexpr bool operator==(const SampleHoldBank&, const SampleHoldBank&) = default;

private:
    template <typename Control>
    void run(std::span<const T> inputs, std::span<const Control> controls,
             std::span<T> outputs) noexcept;

    SampleHoldBankState<T> state_{};
};

extern template class SampleHoldBank<float>;
extern template class SampleHoldBank<double>;

// The bank of binary32 graphs; the wide value node runs the binary64 one.
using SampleHoldBankNode = SampleHoldBank<float>;

} // namespace synth_core::modular
