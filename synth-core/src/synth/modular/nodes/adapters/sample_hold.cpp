// The sample-and-hold bank: its input record, the channels' frame and its
// restart, in both signal precisions.
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Channel blocks follow the fixed ports. Inputs hold signal, clock and reset; outputs hold held,
// mapped, captured and tracking; controls hold mode, threshold, hysteresis, gain, offset and reset
// value, starting at index 1.
constexpr std::size_t controls_per_channel = 6;
constexpr std::size_t inputs_per_channel = 3;
constexpr std::size_t outputs_per_channel = 4;
// Bounds the reset value, the offset and the mapped output. A captured signal is stored as it
// comes, provided it is finite.
constexpr double held_value_limit = 1'000'000.0;
constexpr double gain_limit = 16.0;
constexpr float threshold_limit = 16.0f;
// This is the full width between the two switching points; step() halves it around the threshold.
constexpr float hysteresis_limit = 32.0f;
constexpr std::uint8_t capture_modes = 5;

// A control read as a byte: clamped to 0 … 255 and truncated, NaN giving 0.
[[nodiscard]] std::uint8_t mode_byte_of(float value) noexcept {
    // NaN is tested first because clamp passes it through, and converting it to an integer is
    // undefined.
    return std::isnan(value) ? 0 : static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// Row r of channel k sits at 1 + 6k + r, so the threshold of channel 1 is control 8. Modes of 5
// and above fall back to 0, and double controls are narrowed to float here.
template <typename Control>
[[nodiscard]] HoldChannelParams params_of(std::span<const Control> controls,
                                          std::size_t channel) noexcept {
    const auto at = [&](std::size_t row) {
        return static_cast<float>(controls[1 + controls_per_channel * channel + row]);
    };
    const std::uint8_t mode = mode_byte_of(at(0));
    return HoldChannelParams{
        .threshold = at(1),
        .hysteresis = at(2),
        .gain = at(3),
        .offset = at(4),
        .reset_value = at(5),
        .mode = mode < capture_modes ? mode : std::uint8_t{0},
    };
}

// A reset input's level: high at 0.5 or more while present and finite,
// else low; whether it rose.
template <typename T>
[[nodiscard]] bool reset_edge(bool& level, const std::optional<T>& value) noexcept {
    // A missing or non-finite value drops the level to low, so a return to high afterwards counts
    // as a new edge.
    const bool high = value.has_value() && std::isfinite(*value) && *value >= T(0.5);
    const bool rose = high && !level;
    level = high;
    return rose;
}

// At most one of the two is set in a frame, since a single call moves the level at most once.
struct ClockEdges {
    bool rising = false;
    bool falling = false;
};

// The Schmitt trigger of a channel clock (absent: low, no edge).
template <typename T>
[[nodiscard]] ClockEdges clock_edges(bool& level, std::optional<T> value, float threshold,
                                     float half) noexcept {
    // Losing the clock forces the level low without reporting a falling edge, so a dropout doesn't
    // trigger a capture in the falling-edge modes.
    if (!value) {
        level = false;
        return {};
    }
    // With threshold 0.5 and half 0.1 the clock goes high at 0.6 or more and low again below 0.4;
    // values between keep the level. With half 0 a value equal to the threshold is high.
    const T low = static_cast<T>(threshold) - static_cast<T>(half);
    const T high = static_cast<T>(threshold) + static_cast<T>(half);
    const T v = *value;
    if (level) {
        if (v < low) {
            level = false;
            return {.falling = true};
        }
        return {};
    }
    if (v >= high) {
        level = true;
        return {.rising = true};
    }
    return {};
}

} // namespace

template <typename T>
SampleHoldBank<T>::SampleHoldBank(std::uint8_t channels,
                                  std::span<const InputPlan> inputs) noexcept {
    LUTMORA_INVARIANT(channels <= most_hold_channels, "a sample-and-hold bank of at most 32");
    // Ports beyond the plan count as unconnected, so the loop below can fill the flags of every
    // possible channel.
    const auto connected = [inputs](std::size_t port) {
        return port < inputs.size() && inputs[port].connected();
    };
    state_.channels = channels;
    // At least one channel is stepped even in a bank of zero channels; run() writes no channel
    // outputs for it.
    state_.running = std::max<std::uint8_t>(channels, 1);
    state_.shared_reset_connected = connected(1);
    for (std::size_t k = 0; k < most_hold_channels; ++k) {
        state_.clock_connected[k] = connected(fixed_inputs + inputs_per_channel * k + 1);
        state_.reset_connected[k] = connected(fixed_inputs + inputs_per_channel * k + 2);
    }
}

// Each channel resolves its settings, clock edge, reset, capture and mapped output in that order.
// Channels at or beyond `params` use default settings.
template <typename T>
HoldBankOutputs<T> SampleHoldBank<T>::step(std::size_t params,
                                           const HoldBankInputs<T>& inputs) noexcept {
    HoldBankOutputs<T> out;
    // Evaluated once before the loop, because reset_edge() updates the stored level: called per
    // channel, it would report the rise to channel 0 alone.
    const bool shared_reset = reset_edge(state_.shared_reset_level, inputs.shared_reset);
    for (std::size_t k = 0; k < state_.running; ++k) {
        const HoldChannelParams p = k < params ? state_.params[k] : HoldChannelParams{};
        // Non-finite settings are replaced before use: gain 1, offset 0, reset value 0, threshold
        // 0.5, hysteresis 0.
        const float gain = std::isfinite(p.gain) ? p.gain : 1.0f;
        const float offset = std::isfinite(p.offset) ? p.offset : 0.0f;
        const float reset_value = std::isfinite(p.reset_value) ? p.reset_value : 0.0f;
        const float threshold = std::isfinite(p.threshold)
                                    ? std::clamp(p.threshold, -threshold_limit, threshold_limit)
                                    : 0.5f;
        const float half = std::isfinite(p.hysteresis)
                               ? std::clamp(p.hysteresis, 0.0f, hysteresis_limit) / 2.0f
                               : 0.0f;

        // The channel's own clock when it has a cable, else the shared one;
        // present only while finite.
        const T clock_value = inputs.clocks[k] ? *inputs.clocks[k] : inputs.shared_clock;
        // A connected channel clock with a non-finite value counts as absent; it doesn't fall back
        // to the shared clock.
        const std::optional<T> clock =
            std::isfinite(clock_value) ? std::optional<T>(clock_value) : std::nullopt;
        const ClockEdges edges = clock_edges(state_.clock_levels[k], clock, threshold, half);
        const bool level = state_.clock_levels[k];
        // The channel's own edge must stand left of the `||`. On the right, a shared reset would
        // skip the call and leave the channel's stored reset level stale.
        const bool reset = reset_edge(state_.reset_levels[k], inputs.resets[k]) || shared_reset;

        // The first step also loads the reset value, but without setting `reset`, so a capture in
        // that same frame can still replace it.
        if (reset || !state_.initialized) {
            state_.held[k] = static_cast<T>(
                std::clamp(static_cast<double>(reset_value), -held_value_limit, held_value_limit));
        }
        bool capture = false;
        // Without a clock nothing is captured, not even in mode 4, whose low level would otherwise
        // hold.
        if (clock) {
            switch (p.mode) {
            case 0:
                capture = edges.rising;
                break;
            case 1:
                capture = edges.falling;
                break;
            case 2:
                capture = edges.rising || edges.falling;
                break;
            case 3:
                capture = level;
                break;
            default:
                capture = !level;
                break;
            }
        }
        // A reset wins over a capture in the same frame. Clock levels were already updated above,
        // so an edge that arrives while the bank is disabled is used up, not captured later.
        const bool open = inputs.enable && !reset;
        const T signal = inputs.signals[k];
        // A NaN or infinite signal leaves the previous held value in place.
        const bool captured = capture && open && std::isfinite(signal);
        if (captured) {
            state_.held[k] = signal;
        }
        const bool tracking = open && ((p.mode == 3 && level) || (p.mode == 4 && !level));

        // Offset plus gain times held, computed in double: offset 1, gain 2 and held 0.5 give 2.
        // The outer clamp is needed because a gain of 16 can carry a large held value past the
        // limit.
        const double mapped = std::clamp(
            std::clamp(static_cast<double>(offset), -held_value_limit, held_value_limit) +
                std::clamp(static_cast<double>(gain), -gain_limit, gain_limit) *
                    static_cast<double>(state_.held[k]),
            -held_value_limit, held_value_limit);
        out.held[k] = state_.held[k];
        out.mapped[k] = static_cast<T>(mapped);
        out.captured[k] = captured;
        out.tracking[k] = tracking;
        out.any_captured = out.any_captured || captured;
        out.any_tracking = out.any_tracking || tracking;
    }
    // Set after the loop so that every running channel gets its reset value on the first step, not
    // just channel 0.
    state_.initialized = true;
    return out;
}

// Shared body of both process() overloads: it gathers the spans into one input record, runs step()
// once and spreads the result over the outputs.
template <typename T>
template <typename Control>
void SampleHoldBank<T>::run(std::span<const T> in, std::span<const Control> controls,
                            std::span<T> out) noexcept {
    LUTMORA_INVARIANT(in.size() >= fixed_inputs && out.size() >= fixed_outputs,
                      "a sample-and-hold bank has its three inputs and two outputs");
    HoldBankInputs<T> inputs;
    inputs.shared_clock = in[0];
    // Without a cable the value stays empty, which reset_edge() reads as low whatever in[1]
    // contains.
    if (state_.shared_reset_connected) {
        inputs.shared_reset = in[1];
    }
    inputs.enable = in[2] >= T(0.5);
    // Counts the complete channel rows after control 0: 13 controls give 2. The empty test keeps
    // the unsigned subtraction from wrapping to a huge number.
    const std::size_t rows = controls.empty() ? 0 : (controls.size() - 1) / controls_per_channel;
    const std::size_t params = std::min<std::size_t>(rows, state_.channels);
    for (std::size_t k = 0; k < params; ++k) {
        const std::size_t port = fixed_inputs + inputs_per_channel * k;
        LUTMORA_INVARIANT(port + 2 < in.size(), "a sample-and-hold bank has its channel inputs");
        inputs.signals[k] = in[port];
        // Left empty for an unconnected clock, which makes step() use the shared one.
        if (state_.clock_connected[k]) {
            inputs.clocks[k] = in[port + 1];
        }
        if (state_.reset_connected[k]) {
            inputs.resets[k] = in[port + 2];
        }
        // step() reads the settings from the state, so they must be stored before it is called.
        state_.params[k] = params_of(controls, k);
    }
    const HoldBankOutputs<T> record = step(params, inputs);
    out[0] = record.any_captured ? T(1) : T(0);
    out[1] = record.any_tracking ? T(1) : T(0);
    // Limited by the output span as well: 10 outputs leave room for (10 - 2) / 4 = 2 channels.
    // Outputs past the last written channel aren't touched.
    const std::size_t written =
        std::min<std::size_t>(state_.channels, (out.size() - fixed_outputs) / outputs_per_channel);
    for (std::size_t k = 0; k < written; ++k) {
        const std::size_t port = fixed_outputs + outputs_per_channel * k;
        out[port] = record.held[k];
        out[port + 1] = record.mapped[k];
        out[port + 2] = record.captured[k] ? T(1) : T(0);
        out[port + 3] = record.tracking[k] ? T(1) : T(0);
    }
}

template <typename T>
void SampleHoldBank<T>::process(std::span<const T> inputs, std::span<const float> controls,
                                std::span<T> outputs) noexcept {
    run(inputs, controls, outputs);
}

template <typename T>
void SampleHoldBank<T>::process(std::span<const T> inputs, std::span<const double> controls,
                                std::span<T> outputs) noexcept {
    run(inputs, controls, outputs);
}

// Held values stay until the next step, which replaces them with the reset values because
// `initialized` is false. With the stored levels low, a clock that is already high counts as a
// rising edge there, so mode 0 captures at once if enabled.
template <typename T>
void SampleHoldBank<T>::restart() noexcept {
    state_.clock_levels.fill(false);
    state_.reset_levels.fill(false);
    state_.shared_reset_level = false;
    state_.initialized = false;
}

// The member templates are defined in this source file, so these instantiations are what makes the
// float and double banks available to other files.
template class SampleHoldBank<float>;
template class SampleHoldBank<double>;

} // namespace synth_core::modular
