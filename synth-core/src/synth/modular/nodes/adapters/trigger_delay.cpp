// The trigger delay bank: arming, detection and the frame.
#include <synth_core/synth/modular/nodes/adapters/trigger_delay.hpp>

#include <synth_core/synth/modular/nodes/adapters/trigger_edge.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core::modular {
namespace {

// Delays triggers on a bank of channels and emits a pulse of set width and level for each. A frame
// gathers inputs and settings, finds edges, then arms, fires and counts down the channels in
// order, writing the summary and channel outputs last. Coupling decides whether channels run
// alone, start together from the first, or pass their pulse start along. Records, detector levels
// and raw settings persist between frames in one state object.
constexpr float trigger_delay_limit_ms = trigger_delay::ClockFraction::longest_ms;

// Used before each clamp, which would pass NaN through. An infinite setting therefore takes the
// fallback, not the limit.
[[nodiscard]] float finite_or(float value, float fallback) noexcept {
    return std::isfinite(value) ? value : fallback;
}

// The frame's input record.
struct TriggerDelayInputs {
    // Empty when the port has no cable, which the edge detector receives as distinct from a value
    // of 0.
    std::optional<float> reset{};
    bool enable = false;
    std::array<std::optional<float>, most_trigger_channels> triggers{};
    std::array<float, most_trigger_channels> delay_offsets{};
    std::array<float, most_trigger_channels> width_offsets{};
};

[[nodiscard]] float port_or_zero(std::span<const float> inputs, std::size_t port) noexcept {
    // A missing port adds no offset.
    return port < inputs.size() ? inputs[port] : 0.0f;
}

} // namespace

std::uint8_t trigger_choice(float value) noexcept {
    const std::uint8_t v = choice_byte(value);
    // Serves both the busy policy and the coupling. Values other than 0 and 2 become 1, so 3 gives
    // 1.
    return v == 0 || v == 2 ? v : 1;
}

TriggerChannelParams TriggerChannelParams::sanitize(const TriggerChannelParams& raw) noexcept {
    return TriggerChannelParams{
        .delay_ms = std::clamp(finite_or(raw.delay_ms, 0.0f), 0.0f, trigger_delay_limit_ms),
        .width_ms = std::clamp(finite_or(raw.width_ms, 10.0f), 0.0f, trigger_delay_limit_ms),
        .threshold = std::clamp(finite_or(raw.threshold, 0.5f), -16.0f, 16.0f),
        .hysteresis = std::clamp(finite_or(raw.hysteresis, 0.0f), 0.0f, 32.0f),
        .level = std::clamp(finite_or(raw.level, 1.0f), -16.0f, 16.0f),
        .policy = raw.policy,
    };
}

void TriggerDelay::arm(TriggerChannel& channel, std::uint64_t delay_frames,
                       std::uint64_t width_frames, bool chain, BusyPolicy policy) noexcept {
    // An ignored trigger leaves the delay, the width and the chain flag as they were.
    if (channel.busy() && policy == BusyPolicy::Ignore) {
        return;
    }
    if (channel.busy() && policy == BusyPolicy::Extend) {
        // Extending keeps the longer width and does not restart the delay. A pulse with 3 frames
        // left stays at 3 for a new width of 2 and goes to 10 for a new width of 10.
        if (channel.pending) {
            channel.stored_width = std::max(channel.stored_width, width_frames);
        } else {
            channel.pulse_left = std::max(channel.pulse_left, width_frames);
        }
        return;
    }
    // An idle channel, or a busy one under the remaining policy, starts afresh. Clearing the pulse
    // count cuts off a pulse in progress, so the channel is low while it waits.
    channel.pending = true;
    channel.delay_left = delay_frames;
    channel.stored_width = width_frames;
    channel.pulse_left = 0;
    channel.chain = chain;
}

TriggerDelayNode::TriggerDelayNode(std::uint8_t channels, std::span<const InputPlan> inputs,
                                   float sample_rate) noexcept {
    LUTMORA_INVARIANT(channels <= most_trigger_channels, "a trigger delay has at most 32 channels");
    state_.channels = channels;
    // At least one channel runs even in an empty bank. It has no trigger input, and its values do
    // not reach the channel outputs.
    state_.running = std::max<std::uint8_t>(channels, 1);
    state_.clock = trigger_delay::ClockFraction(sample_rate);
    state_.reset_connected = !inputs.empty() && inputs[0].connected();
    for (std::size_t k = 0; k < channels; ++k) {
        const std::size_t port = fixed_inputs + inputs_per_channel * k;
        state_.trigger_connected[k] = port < inputs.size() && inputs[port].connected();
    }
}

void TriggerDelayNode::process(std::span<const float> inputs, std::span<const float> controls,
                               std::span<float> outputs) noexcept {
    LUTMORA_INVARIANT(inputs.size() >= fixed_inputs, "a trigger delay has its reset and enable");
    LUTMORA_INVARIANT(outputs.size() >= fixed_outputs, "a trigger delay has its summary outputs");
    TriggerDelayState& s = state_;
    const std::size_t m = s.running;

    // 1. The input record.
    TriggerDelayInputs in;
    if (s.reset_connected) {
        in.reset = inputs[0];
    }
    in.enable = inputs[1] >= 0.5f;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t port = fixed_inputs + inputs_per_channel * k;
        // The first channel reads its trigger port even without a cable; later channels need one.
        if (k < s.channels && (k == 0 || s.trigger_connected[k]) && port < inputs.size()) {
            in.triggers[k] = inputs[port];
        }
        in.delay_offsets[k] = port_or_zero(inputs, port + 1);
        in.width_offsets[k] = port_or_zero(inputs, port + 2);
    }

    // 2. The channel controls and the coupling.
    const std::size_t with_controls =
        controls.size() < fixed_controls
            ? 0
            : std::min<std::size_t>((controls.size() - fixed_controls) / controls_per_channel,
                                    s.channels);
    // Channels beyond the supplied controls keep the settings stored earlier. The size test above
    // keeps the unsigned subtraction from wrapping.
    for (std::size_t k = 0; k < with_controls; ++k) {
        const std::size_t row = fixed_controls + controls_per_channel * k;
        s.params[k] = TriggerChannelParams{
            .delay_ms = controls[row],
            .width_ms = controls[row + 1],
            .threshold = controls[row + 2],
            .hysteresis = controls[row + 3],
            .level = controls[row + 5],
            .policy = static_cast<BusyPolicy>(trigger_choice(controls[row + 4])),
        };
    }
    // Without controls the bank runs in parallel, where an edge on the first channel arms every
    // running channel.
    const std::uint8_t coupling = controls.empty() ? 1 : trigger_choice(controls[0]);

    // 3. and 4. Sanitised settings and trigger edges (a channel past the
    // running ones never has a trigger, so its level stays low).
    std::array<TriggerChannelParams, most_trigger_channels> params;
    std::array<bool, most_trigger_channels> edges{};
    for (std::size_t k = 0; k < m; ++k) {
        params[k] = TriggerChannelParams::sanitize(s.params[k]);
        const float half = params[k].hysteresis / 2.0f;
        // Edges are taken before the reset and enable tests, so the detectors keep following their
        // inputs while the bank is disabled.
        edges[k] = trigger_edge(s.trigger_levels[k], in.triggers[k], params[k].threshold - half,
                                params[k].threshold + half);
    }

    // 5. The reset edge.
    const bool reset_edge = trigger_edge(s.reset_level, in.reset, 0.5f, 0.5f);

    // 6. and 7. A reset or a disabled bank: only the activity shows.
    if (reset_edge) {
        // Clears delays and pulses but leaves the trigger levels. Trigger edges found in this same
        // frame are dropped, since the arming branch is skipped.
        s.records = {};
    }
    std::array<float, most_trigger_channels> values{};
    std::array<bool, most_trigger_channels> fired{};
    std::array<bool, most_trigger_channels> active{};
    bool any_active = false;
    bool any_fired = false;
    if (reset_edge || !in.enable) {
        // The counters are not touched here, so a disabled bank freezes and resumes where it
        // stopped. The value and fired outputs stay at zero meanwhile.
        for (std::size_t k = 0; k < m; ++k) {
            active[k] = s.records[k].busy();
            any_active = any_active || active[k];
        }
    } else {
        // 8. The channels in order, a series pulse start arming the next.
        const bool parallel = coupling == 1 && edges[0];
        const bool series = coupling == 2;
        bool carry = false;
        // The order matters: a carry set by one channel is used by the next in the same frame.
        for (std::size_t k = 0; k < m; ++k) {
            TriggerChannel& channel = s.records[k];
            if (edges[k] || parallel || carry) {
                const std::uint64_t d = s.clock.frames(params[k].delay_ms, in.delay_offsets[k]);
                const std::uint64_t w = s.clock.frames(params[k].width_ms, in.width_offsets[k]);
                // A channel armed by a carry is itself chained, so a series already under way
                // travels on even after the coupling has changed.
                TriggerDelay::arm(channel, d, w, series || carry, params[k].policy);
            }
            bool high = false;
            // A delay of 0 fires in the frame that arms it. A delay of 2 counts down to 1, then 0,
            // and fires two frames after arming.
            if (channel.pending && channel.delay_left == 0) {
                channel.pending = false;
                const std::uint64_t width = channel.stored_width;
                // A zero width still fires and can carry to the next channel, but the pulse stays
                // low and the channel is not active.
                high = width != 0;
                fired[k] = true;
                active[k] = high;
                channel.pulse_left = width;
            } else {
                high = channel.pulse_left != 0;
                active[k] = high || channel.pending;
            }
            values[k] = high ? params[k].level : 0.0f;
            carry = fired[k] && channel.chain;
            // Counting follows the outputs, so a width of 3 is high for exactly three frames,
            // including the firing one. The tests keep the unsigned counters from passing below
            // zero.
            channel.delay_left -= channel.delay_left != 0 ? 1 : 0;
            channel.pulse_left -= channel.pulse_left != 0 ? 1 : 0;
            any_active = any_active || active[k];
            any_fired = any_fired || fired[k];
        }
    }

    // 9. The outputs the span holds.
    outputs[0] = any_active ? 1.0f : 0.0f;
    outputs[1] = any_fired ? 1.0f : 0.0f;
    // Rounds down to whole channels, so a span that ends partway through a channel gets none of
    // that channel's three outputs.
    const std::size_t written =
        std::min<std::size_t>((outputs.size() - fixed_outputs) / outputs_per_channel, s.channels);
    for (std::size_t k = 0; k < written; ++k) {
        const std::size_t port = fixed_outputs + outputs_per_channel * k;
        outputs[port] = values[k];
        outputs[port + 1] = fired[k] ? 1.0f : 0.0f;
        outputs[port + 2] = active[k] ? 1.0f : 0.0f;
    }
}

void TriggerDelayNode::note_start(std::span<const float> controls) noexcept {
    if (retrigger_control < controls.size() && controls[retrigger_control] >= 0.5f) {
        restart();
    }
}

void TriggerDelayNode::copy_from(const TriggerDelayNode& other) noexcept {
    // The whole state is copied below, connections and clock included, so both nodes must already
    // agree on these.
    LUTMORA_INVARIANT(other.state_.channels == state_.channels &&
                          other.state_.trigger_connected == state_.trigger_connected &&
                          other.state_.reset_connected == state_.reset_connected &&
                          other.state_.clock == state_.clock,
                      "checkpoint twins of a trigger delay share its construction");
    state_ = other.state_;
}

void TriggerDelayNode::restart() noexcept {
    // Unlike the reset input, this lowers the detector levels too, so a trigger held high counts
    // as a new edge in the next frame. Settings and connections are kept.
    state_.records = {};
    state_.trigger_levels = {};
    state_.reset_level = false;
}

} // namespace synth_core::modular
