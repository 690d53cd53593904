// The trigger delay bank: exact millisecond-to-frame conversion, settings,
// arming policies and the bank's frame under each coupling.
#include <synth_core/synth/modular/nodes/adapters/trigger_delay.hpp>
#include <synth_core/synth/trigger_delay/clock/fraction.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace modular_trigger_delay_test {

namespace m = synth_core::modular;
using synth_core::trigger_delay::ClockFraction;

// Exercises the trigger delay from its arithmetic up to a running node. Milliseconds are first
// turned into frames, then settings and choice values are brought into range, then single channels
// are armed by hand under each busy policy. The later tests step a node frame by frame, mostly
// through `Bank`, which owns the control, input and output buffers handed to the node. A channel
// is armed by a rising trigger edge, counts down its delay, fires for one frame and holds its
// pulse for the width stored at arming, while the level is read live.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(ClockFraction, TurnsMillisecondsIntoWholeFramesRoundingUp) {
    struct Case {
        std::string name;
        float rate;
        float delay;
        float offset;
        std::uint64_t frames;
    };
    // The expected count is the ceiling of (delay + offset) × rate / 1000, with the sum held
    // between 0 and 60000 ms. The 441 case catches a product that drifts just above a whole
    // number, since that would round up to 442. In the other direction, the float after 1 ms gives
    // about 48.000006 frames and must become 49.
    const Case cases[] = {
        {"1 ms at 48 kHz", 48000.0f, 1.0f, 0.0f, 48},
        {"0.01 ms is 0.48 frames, rounded up", 48000.0f, 0.01f, 0.0f, 1},
        {"0 ms", 48000.0f, 0.0f, 0.0f, 0},
        {"10 ms at 44.1 kHz is exactly 441", 44100.0f, 10.0f, 0.0f, 441},
        {"1 ms at 44.1 kHz is 44.1, rounded up", 44100.0f, 1.0f, 0.0f, 45},
        {"just above 1 ms is one frame more", 48000.0f, std::nextafter(1.0f, 2.0f), 0.0f, 49},
        {"the offset adds", 48000.0f, 1.0f, 1.0f, 96},
        {"a negative offset subtracts", 48000.0f, 2.0f, -1.0f, 48},
        {"an offset below minus the delay gives 0", 48000.0f, 5.0f, -10.0f, 0},
        {"capped at sixty seconds", 48000.0f, 60000.0f, 60000.0f, 2'880'000},
        {"the offset is clamped to 60000", 48000.0f, 0.0f, 1.0e9f, 2'880'000},
        {"an offset that is not finite is 0", 48000.0f, 1.0f, inf_f, 48},
        {"a NaN offset is 0", 48000.0f, 1.0f, nan_f, 48},
        {"a rate that is not finite is 48 kHz", nan_f, 1.0f, 0.0f, 48},
        {"the rate is at most 1536 kHz", 1.0e9f, 1.0f, 0.0f, 1536},
        {"the rate is at least 8 kHz", 10.0f, 1.0f, 0.0f, 8},
        {"the smallest delay is one frame", 48000.0f, std::numeric_limits<float>::denorm_min(),
         0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClockFraction(c.rate).frames(c.delay, c.offset), c.frames);
    }
}

TEST(ClockFraction, IsTheCeilingOfTheExactProduct) {
    // Delays of k / 48 ms at 48 kHz are k frames exactly when k / 48 is
    // representable, else a little more, which rounds up.
    const ClockFraction clock(48000.0f);
    // The division rounds either way, so the answer is k or k + 1. For k = 1 the float lies just
    // above 1/48 and gives 2 frames; for k = 3 it is exactly 1/16 and gives 3; for k = 5 it lies
    // just below 5/48 and the ceiling still gives 5.
    for (std::uint64_t k = 1; k <= 2000; ++k) {
        const float delay = static_cast<float>(k) / 48.0f;
        const double exact = static_cast<double>(delay) * 48.0; // exact: 24 × 6 bits
        SCOPED_TRACE(k);
        EXPECT_EQ(clock.frames(delay, 0.0f), static_cast<std::uint64_t>(std::ceil(exact)));
    }
}

TEST(TriggerChannelParams, SanitizeFallsBackAndClamps) {
    // Values that are not finite take the field's default instead of the nearest bound: an
    // infinite width becomes 10 ms, and a hysteresis of minus infinity becomes 0. The policy
    // passes through unchanged.
    const m::TriggerChannelParams wild{.delay_ms = nan_f,
                                       .width_ms = inf_f,
                                       .threshold = nan_f,
                                       .hysteresis = -inf_f,
                                       .level = nan_f,
                                       .policy = m::BusyPolicy::Extend};
    EXPECT_EQ(m::TriggerChannelParams::sanitize(wild),
              (m::TriggerChannelParams{.delay_ms = 0.0f,
                                       .width_ms = 10.0f,
                                       .threshold = 0.5f,
                                       .hysteresis = 0.0f,
                                       .level = 1.0f,
                                       .policy = m::BusyPolicy::Extend}));
    // Finite values out of range stop at the bound they crossed, so a width of -5 becomes 0 here
    // and does not fall back to 10.
    const m::TriggerChannelParams large{.delay_ms = 1.0e6f,
                                        .width_ms = -5.0f,
                                        .threshold = -40.0f,
                                        .hysteresis = 100.0f,
                                        .level = 20.0f,
                                        .policy = m::BusyPolicy::Ignore};
    EXPECT_EQ(m::TriggerChannelParams::sanitize(large),
              (m::TriggerChannelParams{.delay_ms = 60000.0f,
                                       .width_ms = 0.0f,
                                       .threshold = -16.0f,
                                       .hysteresis = 32.0f,
                                       .level = 16.0f,
                                       .policy = m::BusyPolicy::Ignore}));
}

TEST(TriggerChoice, ReadsZeroTwoOrOne) {
    // The fraction is dropped, so 2.7 reads as 2. Anything below 1, and NaN, reads as 0, and
    // values from 3 up, infinity included, read as 1, not as the highest choice.
    const std::pair<float, std::uint8_t> cases[] = {
        {0.0f, 0},  {0.9f, 0},  {1.0f, 1},   {2.0f, 2},   {2.7f, 2},  {3.0f, 1},
        {-1.0f, 0}, {nan_f, 0}, {300.0f, 1}, {255.0f, 1}, {inf_f, 1}, {1.5f, 1},
    };
    for (const auto& [value, choice] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(m::trigger_choice(value), choice);
    }
}

TEST(TriggerDelay, ArmFollowsThePolicyOfABusyChannel) {
    using P = m::BusyPolicy;
    // `chain` is true here while the test arms with false, so the result shows whether a policy
    // replaced the whole arming or kept the old one.
    const m::TriggerChannel pending{
        .delay_left = 5, .stored_width = 10, .pulse_left = 0, .pending = true, .chain = true};
    const m::TriggerChannel pulsing{
        .delay_left = 0, .stored_width = 10, .pulse_left = 4, .pending = false, .chain = false};
    const m::TriggerChannel idle{};
    // What a complete arming with delay 7, width 8 and no chain leaves behind: both values stored,
    // the channel pending and no pulse running.
    const m::TriggerChannel fresh{
        .delay_left = 7, .stored_width = 8, .pulse_left = 0, .pending = true, .chain = false};
    struct Case {
        std::string name;
        m::TriggerChannel before;
        P policy;
        m::TriggerChannel after;
    };
    m::TriggerChannel pending_wider = pending;
    pending_wider.stored_width = 10; // max(10, 8)
    // Extending a running pulse changes `pulse_left` alone, from 4 to the 8 frames asked for. No
    // new delay begins, and the stored width stays 10.
    m::TriggerChannel pulsing_longer = pulsing;
    pulsing_longer.pulse_left = 8;
    const Case cases[] = {
        {"idle arms under any policy", idle, P::Ignore, fresh},
        {"ignore drops a trigger while pending", pending, P::Ignore, pending},
        {"ignore drops a trigger while pulsing", pulsing, P::Ignore, pulsing},
        {"restart starts the delay again", pending, P::Restart, fresh},
        {"restart ends a running pulse", pulsing, P::Restart, fresh},
        {"extend keeps a wider stored width", pending, P::Extend, pending_wider},
        {"extend lengthens a running pulse", pulsing, P::Extend, pulsing_longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m::TriggerChannel channel = c.before;
        m::TriggerDelay::arm(channel, 7, 8, false, c.policy);
        EXPECT_EQ(channel, c.after);
    }
    // Extend while pending only grows the stored width.
    m::TriggerChannel narrow = pending;
    // The table covers a stored width that is already wider; here 3 must grow to 8. The new delay
    // of 1 is ignored, so the channel still fires after its remaining 5 frames, and its chain flag
    // survives.
    narrow.stored_width = 3;
    m::TriggerDelay::arm(narrow, 1, 8, false, P::Extend);
    EXPECT_EQ(narrow.stored_width, 8U);
    EXPECT_EQ(narrow.delay_left, 5U);
    EXPECT_TRUE(narrow.chain);
}

// A bank at 48 kHz with hand-made ports: the channels whose triggers have
// cables, and the controls at the catalog defaults.
struct Bank {
    explicit Bank(std::uint8_t n, std::vector<std::size_t> connected_triggers = {0},
                  bool reset_cable = false, float coupling = 0.0f)
        : channels(n), node(n, plans(n, connected_triggers, reset_cable), 48000.0f) {
        // Two bank-wide controls come first, coupling and retrigger, then six rows per channel:
        // delay, width, threshold, hysteresis, policy, level. Policy stands before level here,
        // unlike the field order of `TriggerChannelParams`.
        controls = {coupling, 1.0f};
        for (std::size_t k = 0; k < n; ++k) {
            controls.insert(controls.end(), {0.0f, 10.0f, 0.5f, 0.0f, 1.0f, 1.0f});
        }
        // Input 0 is the reset and input 1 the enable, then three inputs per channel, the trigger
        // first. The outputs have the same shape: any active, any fired, then value, fired and
        // active for each channel.
        inputs.assign(2 + 3 * n, 0.0f);
        inputs[1] = 1.0f; // enable
        outputs.assign(2 + 3 * n, 0.0f);
    }

    static std::vector<m::InputPlan> plans(std::uint8_t n, const std::vector<std::size_t>& triggers,
                                           bool reset_cable) {
        std::vector<m::InputPlan> list(2 + 3 * n);
        for (const std::size_t k : triggers) {
            // An empty cable is enough to mark an input as connected. The tests write the signal
            // straight into `inputs`, so the cable's contents carry nothing.
            list[2 + 3 * k].cables.push_back(m::InputCable{});
        }
        if (reset_cable) {
            list[0].cables.push_back(m::InputCable{});
        }
        return list;
    }

    void set(std::size_t channel, std::size_t row, float value) {
        controls[2 + 6 * channel + row] = value;
    }
    float& trigger(std::size_t channel) { return inputs[2 + 3 * channel]; }
    [[nodiscard]] float value(std::size_t channel) const { return outputs[2 + 3 * channel]; }
    [[nodiscard]] bool fired(std::size_t channel) const { return outputs[3 + 3 * channel] != 0; }
    [[nodiscard]] bool active(std::size_t channel) const { return outputs[4 + 3 * channel] != 0; }

    void frame() {
        // Cleared first so that a value left from the last frame can't pass for one the node wrote
        // in this frame.
        std::fill(outputs.begin(), outputs.end(), 0.0f);
        node.process(inputs, controls, outputs);
    }
    // One frame with channel `k`'s trigger high, then it falls again.
    void pulse(std::size_t k = 0) {
        trigger(k) = 1.0f;
        frame();
        // The node sees this fall only when the next frame runs. Two pulses in a row with no frame
        // between them would look like one held trigger and give a single edge.
        trigger(k) = 0.0f;
    }
    // Frames until channel `k` fires (the current frame counting as 0), up
    // to `limit`.
    std::size_t frames_to_fire(std::size_t k, std::size_t limit) {
        for (std::size_t f = 1; f <= limit; ++f) {
            frame();
            if (fired(k)) {
                return f;
            }
        }
        // One past the limit, so that a channel that did not fire can't be mistaken for one that
        // fired in the last frame.
        return limit + 1;
    }

    std::uint8_t channels;
    m::TriggerDelayNode node;
    std::vector<float> controls;
    std::vector<float> inputs;
    std::vector<float> outputs;
};

TEST(TriggerDelayNode, FiresAfterTheDelayAndHoldsThePulseForItsWidth) {
    Bank bank(1);
    bank.set(0, 0, 1.0f);  // 48 frames
    bank.set(0, 1, 0.5f);  // 24 frames
    bank.set(0, 5, -3.0f); // level
    bank.pulse();
    EXPECT_FALSE(bank.fired(0));
    EXPECT_TRUE(bank.active(0)) << "pending";
    EXPECT_EQ(bank.outputs[0], 1.0f);
    EXPECT_EQ(bank.frames_to_fire(0, 100), 48U);
    EXPECT_EQ(bank.value(0), -3.0f);
    EXPECT_EQ(bank.outputs[1], 1.0f) << "any fired";
    // Starts at 1 because the firing frame, already rendered, is the pulse's first. The loop then
    // has to find 23 more to reach 24.
    std::size_t high = 1;
    for (int f = 0; f < 100; ++f) {
        bank.set(0, 5, 2.0f); // the level is live
        bank.frame();
        if (bank.value(0) != 0.0f) {
            EXPECT_EQ(bank.value(0), 2.0f);
            ++high;
        }
    }
    EXPECT_EQ(high, 24U);
    EXPECT_FALSE(bank.active(0));
    EXPECT_EQ(bank.outputs[0], 0.0f);
}

TEST(TriggerDelayNode, ADelayOfZeroFiresInTheArmingFrame) {
    Bank bank(1);
    bank.pulse();
    EXPECT_TRUE(bank.fired(0));
    EXPECT_EQ(bank.value(0), 1.0f);
}

TEST(TriggerDelayNode, AWidthOfZeroFiresOneFrameAtValueZero) {
    Bank bank(1);
    bank.set(0, 1, 0.0f);
    bank.pulse();
    // With no width, the fired output is the one sign of the trigger: the value stays 0 and the
    // channel is idle again within the same frame.
    EXPECT_TRUE(bank.fired(0));
    EXPECT_EQ(bank.value(0), 0.0f);
    EXPECT_FALSE(bank.active(0));
    for (int f = 0; f < 10; ++f) {
        bank.frame();
        EXPECT_FALSE(bank.fired(0));
        EXPECT_FALSE(bank.active(0));
    }
}

TEST(TriggerDelayNode, ABusyChannelFollowsItsPolicy) {
    struct Case {
        std::string name;
        float policy;
        std::size_t fires_after; // frames after the second trigger
        std::size_t pulse_frames;
    };
    // Delay 1 ms (48 frames), width 0.25 ms (12 frames); the second trigger,
    // 10 frames later, asks for a width of 1 ms (48 frames).
    const Case cases[] = {
        {"ignore keeps the first arming", 0.0f, 38, 12},
        {"restart starts over from the second", 1.0f, 48, 48},
        {"extend keeps the delay, grows the width", 2.0f, 38, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bank bank(1);
        bank.set(0, 0, 1.0f);
        bank.set(0, 1, 0.25f);
        bank.set(0, 4, c.policy);
        bank.pulse();
        for (int f = 0; f < 9; ++f) {
            bank.frame();
        }
        bank.set(0, 1, 1.0f);
        bank.pulse();
        EXPECT_EQ(bank.frames_to_fire(0, 100), c.fires_after);
        std::size_t high = 1;
        for (int f = 0; f < 100; ++f) {
            bank.frame();
            high += bank.value(0) != 0.0f ? 1 : 0;
        }
        EXPECT_EQ(high, c.pulse_frames);
    }
}

TEST(TriggerDelayNode, SeriesFiresTheChainInOneFrame) {
    // Channel 1 has no trigger cable, so it can fire only through channel 0. With both delays at 0
    // the chain must run through within one frame.
    Bank bank(2, {0}, false, 2.0f);
    bank.pulse();
    EXPECT_TRUE(bank.fired(0));
    EXPECT_TRUE(bank.fired(1));
    // With a delay the next channel waits its own delay after the first.
    Bank delayed(2, {0}, false, 2.0f);
    delayed.set(1, 0, 1.0f);
    delayed.pulse();
    EXPECT_TRUE(delayed.fired(0));
    EXPECT_FALSE(delayed.fired(1));
    EXPECT_EQ(delayed.frames_to_fire(1, 100), 48U);
}

TEST(TriggerDelayNode, ParallelArmsEveryChannelFromChannelZero) {
    // Coupling 1 lets channel 0's trigger arm the uncabled channels 1 and 2 as well. Channel 3 has
    // its own cable, and the second bank shows that its trigger arms no other channel.
    Bank bank(4, {0, 3}, false, 1.0f);
    bank.pulse(0);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(bank.fired(k)) << k;
    }
    Bank other(4, {0, 3}, false, 1.0f);
    other.pulse(3);
    EXPECT_FALSE(other.fired(0));
    EXPECT_FALSE(other.fired(1));
    EXPECT_FALSE(other.fired(2));
    EXPECT_TRUE(other.fired(3));
}

TEST(TriggerDelayNode, AnUnconnectedTriggerNeverFires) {
    Bank bank(2, {0});
    // The raised input must be ignored, because the node goes by the cables in its input plans and
    // not by the value it finds.
    bank.trigger(1) = 1.0f;
    bank.frame();
    EXPECT_FALSE(bank.fired(1));
    EXPECT_FALSE(bank.active(1));
}

TEST(TriggerDelayNode, ABankOfNoChannelsNeverFiresAndWritesOnlyItsSummary) {
    m::TriggerDelayNode node(0, std::vector<m::InputPlan>(5), 48000.0f);
    const std::vector<float> controls{1.0f, 1.0f, 0.0f, 10.0f, 0.5f, 0.0f, 1.0f, 1.0f};
    std::vector<float> inputs{0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    // The 7s are markers. The two summary outputs are set back to 7 before each frame, so reading
    // 0 proves that they were written, while the channel's outputs must keep their 7s.
    std::vector<float> outputs(5, 7.0f);
    for (int f = 0; f < 4; ++f) {
        outputs[0] = outputs[1] = 7.0f;
        inputs[2] = f % 2 == 0 ? 1.0f : 0.0f;
        node.process(inputs, controls, outputs);
        EXPECT_EQ(outputs, (std::vector<float>{0.0f, 0.0f, 7.0f, 7.0f, 7.0f}));
    }
    EXPECT_EQ(node.state().running, 1);
}

TEST(TriggerDelayNode, AResetEdgeEndsEveryChannelInItsFrame) {
    Bank bank(2, {0, 1}, true);
    // Puts the channels in different states before the reset: channel 0 fires at once and holds a
    // 100 ms pulse, while channel 1 waits out a 5 ms delay of 240 frames.
    bank.set(0, 1, 100.0f);
    bank.set(1, 0, 5.0f);
    bank.trigger(0) = 1.0f;
    bank.trigger(1) = 1.0f;
    bank.frame();
    EXPECT_TRUE(bank.active(0));
    EXPECT_TRUE(bank.active(1));
    bank.inputs[0] = 1.0f;
    bank.frame();
    EXPECT_EQ(bank.outputs, std::vector<float>(bank.outputs.size(), 0.0f));
    // Held high the reset has no further edge; the triggers, still high,
    // have none either.
    bank.frame();
    EXPECT_EQ(bank.outputs[0], 0.0f);
}

TEST(TriggerDelayNode, EnableLowFreezesTheBank) {
    Bank bank(1);
    bank.set(0, 0, 1.0f); // 48 frames
    bank.pulse();
    for (int f = 0; f < 20; ++f) {
        bank.frame();
    }
    bank.inputs[1] = 0.0f;
    for (int f = 0; f < 100; ++f) {
        bank.frame();
        EXPECT_FALSE(bank.fired(0));
        EXPECT_TRUE(bank.active(0)) << "still pending";
    }
    // An edge while disabled is lost.
    bank.pulse();
    bank.inputs[1] = 1.0f;
    // 20 of the 48 frames had passed before the freeze, so 28 remain. The default policy is
    // restart, so had the edge while disabled counted, this would be 48.
    EXPECT_EQ(bank.frames_to_fire(0, 100), 28U);
}

TEST(TriggerDelayNode, RestartReturnsEveryChannelToIdle) {
    Bank bank(2, {0, 1});
    bank.set(0, 0, 1.0f);
    bank.trigger(0) = 1.0f;
    bank.frame();
    EXPECT_TRUE(bank.node.state().records[0].pending);
    EXPECT_TRUE(bank.node.state().trigger_levels[0]);
    // Restart also forgets the stored trigger levels, which is why a trigger that is still high
    // counts as a new edge in the next frame. The connections come from the input plans and must
    // survive.
    bank.node.restart();
    EXPECT_EQ(bank.node.state().records, decltype(bank.node.state().records){});
    EXPECT_FALSE(bank.node.state().trigger_levels[0]);
    EXPECT_TRUE(bank.node.state().trigger_connected[1]) << "connections stay";
    // Still high after the restart: a new edge.
    bank.frame();
    EXPECT_TRUE(bank.node.state().records[0].pending);
}

TEST(TriggerDelayNode, ANoteStartRestartsOnlyWhileRetriggerIsHigh) {
    // The values on either side of the threshold show that 0.5 itself counts as high: 0.49 leaves
    // the channel pending and 0.5 clears it.
    for (const float retrigger : {0.0f, 0.49f, 0.5f, 1.0f}) {
        SCOPED_TRACE(retrigger);
        Bank bank(1);
        bank.set(0, 0, 1.0f);
        bank.pulse();
        bank.controls[1] = retrigger;
        bank.node.note_start(bank.controls);
        EXPECT_EQ(bank.node.state().records[0].pending, retrigger < 0.5f);
    }
}

TEST(TriggerDelayNode, ATwinCopiedMidwayRendersOnAlike) {
    Bank bank(3, {0, 2}, false, 2.0f);
    Bank twin(3, {0, 2}, false, 2.0f);
    for (Bank* b : {&bank, &twin}) {
        b->set(0, 0, 0.5f);
        b->set(1, 0, 1.0f);
        b->set(2, 1, 2.0f);
    }
    bank.pulse();
    for (int f = 0; f < 30; ++f) {
        bank.frame();
    }
    // By now channel 0 has fired, at frame 24, and channel 1 is 6 frames into its 48 frame delay,
    // so the copy has to carry a running pulse and a countdown. The controls belong to each `Bank`
    // and not to the node, so both banks were set alike beforehand.
    twin.node.copy_from(bank.node);
    EXPECT_EQ(twin.node, bank.node);
    for (int f = 0; f < 200; ++f) {
        bank.frame();
        twin.frame();
        ASSERT_EQ(twin.outputs, bank.outputs) << f;
    }
}

} // namespace modular_trigger_delay_test
} // namespace
