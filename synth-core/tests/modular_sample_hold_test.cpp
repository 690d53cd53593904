// The sample-and-hold nodes: the plain latch, the bank's Schmitt-triggered
// capture modes, enable, resets and connections, and the wide value node's
// binary64 forms and restarts.
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace modular_sample_hold_test {
namespace {

namespace m = synth_core::modular;
using m::NodeKindTag;

// Stands for an absent signal, gate or clock in the tests below. Each ordered or equality
// comparison with it is false, so it never reads as high.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// One channel's controls: mode, threshold, hysteresis, gain, offset, reset
// value.
struct Channel {
    // The defaults make a rising-clock channel with no hysteresis whose mapped value equals the
    // held one (offset 0 plus 1 × held). A test names only the fields it changes.
    float mode = 0.0f;
    float threshold = 0.5f;
    float hysteresis = 0.0f;
    float gain = 1.0f;
    float offset = 0.0f;
    float reset_value = 0.0f;
};

// Builds the connection list a node is constructed with: `count` ports, of which only those listed
// carry a cable. A port at or past `count` makes `at` throw.
[[nodiscard]] std::vector<m::InputPlan> plans(std::size_t count,
                                              std::initializer_list<std::size_t> connected) {
    std::vector<m::InputPlan> inputs(count);
    for (const std::size_t port : connected) {
        inputs.at(port).cables.push_back(m::InputCable{});
    }
    return inputs;
}

// A bank of binary32 channels, its inputs and outputs, run a frame at a time.
template <typename T>
struct Bank {
    // Ports 0 to 2 are the shared clock, reset and enable; channel k then has three inputs from 3
    // + 3k, its signal first and its own clock next. Outputs are two bank-wide flags and four per
    // channel. An empty bank still gets room for one channel: 6 inputs and 6 outputs.
    Bank(std::vector<Channel> channels, std::initializer_list<std::size_t> connected)
        : node(static_cast<std::uint8_t>(channels.size()),
               plans(3 + 3 * std::max<std::size_t>(channels.size(), 1), connected)),
          inputs(3 + 3 * std::max<std::size_t>(channels.size(), 1)),
          outputs(2 + 4 * std::max<std::size_t>(channels.size(), 1)) {
        // Control 0 belongs to the whole bank and is followed by six controls per channel in the
        // field order of Channel, so channel k's mode sits at 1 + 6k. An empty bank has no
        // controls at all.
        if (!channels.empty()) {
            controls.push_back(1.0f);
        }
        for (const Channel& c : channels) {
            controls.insert(controls.end(),
                            {c.mode, c.threshold, c.hysteresis, c.gain, c.offset, c.reset_value});
        }
        inputs[2] = T(1); // enabled
    }
    // One frame with the shared clock at `clock` and channel 0's signal at
    // `signal`.
    void frame(T clock, T signal) {
        // Only the shared clock and channel 0's signal are rewritten. Whatever a test puts on
        // other ports, such as reset, enable or channel 1's signal, stays there for later frames.
        inputs[0] = clock;
        inputs[3] = signal;
        // Clearing first means a value read afterwards was written by this frame and is not left
        // over from the last one.
        std::fill(outputs.begin(), outputs.end(), T(0));
        node.process(inputs, controls, outputs);
    }
    // The four accessors read channel k's outputs in order from 2 + 4k, so channel 1 starts at
    // output 6. The index is not checked against the bank's size.
    [[nodiscard]] T held(std::size_t k = 0) const { return outputs[2 + 4 * k]; }
    [[nodiscard]] T mapped(std::size_t k = 0) const { return outputs[3 + 4 * k]; }
    [[nodiscard]] T captured(std::size_t k = 0) const { return outputs[4 + 4 * k]; }
    [[nodiscard]] T tracking(std::size_t k = 0) const { return outputs[5 + 4 * k]; }

    m::SampleHoldBank<T> node;
    std::vector<float> controls;
    std::vector<T> inputs;
    std::vector<T> outputs;
};

TEST(SampleHold, LatchesOnlyOnARiseThroughHalf) {
    m::SampleHold<float> hold;
    struct Frame {
        float signal;
        float gate;
        float held;
    };
    // The gate counts as high from exactly 0.5. The NaN row reads as low: the held value stays at
    // 0.7, yet the following 0.6 is a fresh rise and takes 0.2. Likewise 0.49 is enough to re-arm
    // the latch for the last row.
    const Frame frames[] = {
        {0.3f, 0.0f, 0.0f},  {0.7f, 0.4f, 0.0f}, {0.7f, 0.5f, 0.7f},  {0.9f, 1.0f, 0.7f},
        {0.9f, nan_f, 0.7f}, {0.2f, 0.6f, 0.2f}, {0.8f, 0.49f, 0.2f}, {0.8f, 0.5f, 0.8f},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.held);
        EXPECT_EQ(hold.process(f.signal, f.gate), f.held);
    }
    // A restart clears the remembered gate along with the held value, since the whole state must
    // equal a new latch's.
    hold.restart();
    EXPECT_EQ(hold, m::SampleHold<float>{});
}

TEST(SampleHoldBank, ARisingClockCapturesAtThresholdPlusHalfTheHysteresis) {
    Bank<float> bank({{.mode = 0, .threshold = 0.5f, .hysteresis = 0.2f}}, {});
    struct Frame {
        float clock;
        bool captures;
    };
    // With threshold 0.5 and hysteresis 0.2 the clock turns high at 0.6 and low only below 0.4.
    // The dip to exactly 0.4 therefore leaves it high and the next 0.6 captures nothing, while
    // 0.39 re-arms it for the last row.
    const Frame frames[] = {
        {0.0f, false}, {0.5f, false}, {0.55f, false}, {0.6f, true},  {0.7f, false}, {0.45f, false},
        {0.4f, false}, {0.6f, false}, {0.39f, false}, {0.5f, false}, {0.6f, true},
    };
    // The signal differs in every frame, so the held value shows which frame was captured: 13 at
    // the first capture and 20 at the last.
    float signal = 10.0f;
    float held = 0.0f;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.clock);
        bank.frame(f.clock, signal);
        EXPECT_EQ(bank.captured(), f.captures ? 1.0f : 0.0f);
        EXPECT_EQ(bank.outputs[0], bank.captured()) << "any channel captured";
        if (f.captures) {
            held = signal;
        }
        EXPECT_EQ(bank.held(), held);
        signal += 1.0f;
    }
}

TEST(SampleHoldBank, CapturesByMode) {
    struct Case {
        std::string name;
        float mode;
        std::vector<float> clock;
        std::vector<float> held; // with the signal 1, 2, 3, … frame by frame
        std::vector<float> tracking;
    };
    // The clock level starts low, so the first 0 is no falling edge and mode 1 waits for frame 4.
    // Mode 4 follows the level instead and takes the signal in frame 1 already. Mode 2 captures at
    // 2, 4 and 5 but reports no tracking, which belongs to modes 3 and 4.
    const Case cases[] = {
        {"0 rising", 0, {0, 1, 1, 0, 1}, {0, 2, 2, 2, 5}, {0, 0, 0, 0, 0}},
        {"1 falling", 1, {0, 1, 1, 0, 1}, {0, 0, 0, 4, 4}, {0, 0, 0, 0, 0}},
        {"2 both edges", 2, {0, 1, 1, 0, 1}, {0, 2, 2, 4, 5}, {0, 0, 0, 0, 0}},
        {"3 tracks while high", 3, {0, 1, 1, 0, 1}, {0, 2, 3, 3, 5}, {0, 1, 1, 0, 1}},
        {"4 tracks while low", 4, {0, 1, 1, 0, 1}, {1, 1, 1, 4, 4}, {1, 0, 0, 1, 0}},
        {"5 and up read as 0", 7, {0, 1, 1, 0, 1}, {0, 2, 2, 2, 5}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bank<float> bank({{.mode = c.mode}}, {});
        for (std::size_t i = 0; i < c.clock.size(); ++i) {
            SCOPED_TRACE(i);
            bank.frame(c.clock[i], static_cast<float>(i + 1));
            EXPECT_EQ(bank.held(), c.held[i]);
            EXPECT_EQ(bank.tracking(), c.tracking[i]);
            EXPECT_EQ(bank.outputs[1], c.tracking[i]) << "any channel tracking";
        }
    }
}

TEST(SampleHoldBank, EnableLowCapturesNothingButTheMappedValueShows) {
    Bank<float> bank({{.mode = 3, .gain = 2.0f, .offset = 0.5f, .reset_value = 0.25f}}, {});
    // Mode 3 would follow the signal to 9 on the high clocks if enable were up. `frame` leaves
    // this port alone, so it stays low throughout.
    bank.inputs[2] = 0.0f;
    for (const float clock : {0.0f, 1.0f, 0.0f, 1.0f}) {
        bank.frame(clock, 9.0f);
        EXPECT_EQ(bank.captured(), 0.0f);
        EXPECT_EQ(bank.tracking(), 0.0f);
        EXPECT_EQ(bank.held(), 0.25f) << "the reset value of the first frame";
        EXPECT_EQ(bank.mapped(), 1.0f) << "0.5 + 2 × 0.25";
    }
}

TEST(SampleHoldBank, AResetWithARisingClockLoadsTheResetValueAndSkipsTheCapture) {
    Bank<float> bank({{.mode = 0, .reset_value = -3.0f}}, {1}); // the shared reset has a cable
    bank.frame(0.0f, 1.0f);
    EXPECT_EQ(bank.held(), -3.0f);
    bank.frame(1.0f, 5.0f);
    EXPECT_EQ(bank.held(), 5.0f);
    bank.frame(0.0f, 6.0f);
    bank.inputs[1] = 1.0f; // a reset edge with the clock's next rise
    // Both edges arrive in one frame and the reset wins: the signal of 7 is dropped and no capture
    // is reported.
    bank.frame(1.0f, 7.0f);
    EXPECT_EQ(bank.held(), -3.0f);
    EXPECT_EQ(bank.captured(), 0.0f);
    // The reset held high is no new edge.
    bank.frame(0.0f, 8.0f);
    // Input 1 is still at 1 from the earlier frame, so this rise captures as usual.
    bank.frame(1.0f, 9.0f);
    EXPECT_EQ(bank.held(), 9.0f);
}

TEST(SampleHoldBank, AResetWithoutACableIsNotRead) {
    Bank<float> bank({{.mode = 0, .reset_value = -3.0f}}, {});
    bank.frame(0.0f, 1.0f);
    bank.inputs[1] = 1.0f;
    // The same rise with a reset edge as in the test above, but port 1 has no cable, so the
    // capture goes ahead instead of loading -3.
    bank.frame(1.0f, 5.0f);
    EXPECT_EQ(bank.held(), 5.0f);
}

TEST(SampleHoldBank, ANaNClockCapturesNothingAndANaNSignalKeepsTheValue) {
    Bank<float> bank({{.mode = 0}, {.mode = 2}}, {});
    bank.inputs[6] = 4.0f; // channel 1's signal
    bank.frame(0.0f, 1.0f);
    bank.frame(1.0f, 2.0f);
    EXPECT_EQ(bank.held(0), 2.0f);
    EXPECT_EQ(bank.held(1), 4.0f);
    for (const float clock : {nan_f, 0.0f, nan_f, 1.0f, nan_f}) {
        bank.frame(clock, 3.0f);
        // Set after the frame has run, so the first NaN frame still sees 4 on channel 1 and the
        // later ones see 5.
        bank.inputs[6] = 5.0f;
        EXPECT_EQ(bank.captured(0), clock == 1.0f ? 1.0f : 0.0f);
    }
    // A NaN clock is absent: its level drops with no falling edge, so the
    // channel on either edge caught only the rise.
    EXPECT_EQ(bank.held(0), 3.0f);
    EXPECT_EQ(bank.held(1), 5.0f);
    // A NaN signal at a capture keeps the held value and reports no capture.
    bank.frame(0.0f, 0.0f);
    // The last NaN clock left the level low, so this is a true rise and only the NaN signal
    // prevents the capture.
    bank.frame(1.0f, nan_f);
    EXPECT_EQ(bank.held(0), 3.0f);
    EXPECT_EQ(bank.captured(0), 0.0f);
}

TEST(SampleHoldBank, AChannelWithItsOwnClockCableIgnoresTheSharedClock) {
    Bank<float> bank({{.mode = 0}, {.mode = 0}}, {4}); // channel 0's clock has a cable
    bank.inputs[6] = 8.0f;
    bank.inputs[4] = 0.0f;
    bank.frame(nan_f, 1.0f);
    bank.inputs[4] = 1.0f;
    bank.frame(nan_f, 2.0f);
    EXPECT_EQ(bank.held(0), 2.0f) << "its own clock rose";
    EXPECT_EQ(bank.held(1), 0.0f) << "the shared clock is NaN";
    // Channel 0's own clock is still at 1, so it sees no edge and keeps 2 although its signal is
    // now 3.
    bank.frame(1.0f, 3.0f);
    EXPECT_EQ(bank.held(1), 8.0f) << "the shared clock from absent (low) to high";
    EXPECT_EQ(bank.held(0), 2.0f);
}

TEST(SampleHoldBank, AZeroChannelBankWritesOnlyItsFirstTwoOutputs) {
    Bank<float> bank({}, {});
    // A count of zero still runs one channel, and does so with an empty control list.
    EXPECT_EQ(bank.node.state().running, 1);
    bank.inputs[0] = 0.0f;
    // The node is called directly because `frame` would clear the 7s used below to spot unwritten
    // outputs. This first call gives the clock a low frame to rise from.
    bank.node.process(bank.inputs, bank.controls, bank.outputs);
    std::fill(bank.outputs.begin(), bank.outputs.end(), 7.0f);
    bank.inputs[0] = 1.0f;
    bank.node.process(bank.inputs, bank.controls, bank.outputs);
    EXPECT_EQ(bank.outputs[0], 1.0f) << "its default channel captured";
    EXPECT_EQ(bank.outputs[1], 0.0f);
    for (std::size_t i = 2; i < bank.outputs.size(); ++i) {
        EXPECT_EQ(bank.outputs[i], 7.0f) << "output " << i;
    }
}

TEST(SampleHoldBank, RestartLoadsEveryResetValueOnTheNextFrame) {
    Bank<float> bank({{.mode = 3, .reset_value = 0.5f}}, {});
    bank.frame(1.0f, 2.0f);
    // The very first frame loads the reset value and then tracks, so the high clock shows 2 rather
    // than 0.5.
    EXPECT_EQ(bank.held(), 2.0f);
    bank.node.restart();
    EXPECT_FALSE(bank.node.state().initialized);
    // The clock must be low here, or mode 3 would overwrite the loaded reset value with the
    // signal.
    bank.frame(0.0f, 3.0f);
    EXPECT_EQ(bank.held(), 0.5f);
}

TEST(WideValueNode, HoldsInBinary64) {
    m::WideValueNode hold(static_cast<std::uint32_t>(NodeKindTag::SampleHold), plans(2, {}));
    std::array<double, 1> out{};
    // The inputs are the signal, then the gate. A new latch starts low, so a gate that is high in
    // the first frame is already a rise.
    hold.process(std::array<double, 2>{0.1, 1.0}, {}, out);
    // 0.1 has no exact binary form and would change on a trip through binary32, so exact equality
    // shows the value stayed in binary64.
    EXPECT_EQ(out[0], 0.1);
    hold.process(std::array<double, 2>{0.2, 1.0}, {}, out);
    EXPECT_EQ(out[0], 0.1);
    hold.restart({});
    EXPECT_EQ(*hold.hold(), m::SampleHold<double>{});
}

TEST(WideValueNode, RunsTheBankInBinary64WithEitherControls) {
    // The kind sits in the low bits with a 1 from bit 8 up, which goes with a one-channel layout:
    // 6 inputs (3 + 3) and 7 controls (1 + 6).
    const std::uint32_t code = static_cast<std::uint32_t>(NodeKindTag::SampleHoldBank) | (1U << 8U);
    const std::vector<float> controls32{1.0f, 0.0f, 0.5f, 0.0f, 3.0f, 0.5f, 0.0f};
    // These control values are all exact in binary32, so widening changes none of them and both
    // passes can expect identical results.
    const std::vector<double> controls64(controls32.begin(), controls32.end());
    for (const bool wide_controls : {false, true}) {
        SCOPED_TRACE(wide_controls);
        m::WideValueNode bank(code, plans(6, {}));
        ASSERT_NE(bank.bank(), nullptr);
        std::array<double, 6> in{0.0, 0.0, 1.0, 0.1, 0.0, 0.0};
        std::array<double, 6> out{};
        const auto frame = [&] {
            if (wide_controls) {
                bank.process(in, controls64, out);
            } else {
                bank.process_binary32_controls(in, controls32, out);
            }
        };
        frame();
        in[0] = 1.0;
        frame();
        EXPECT_EQ(out[2], 0.1) << "a binary64 signal held as is";
        EXPECT_EQ(out[3], 0.5 + 3.0 * 0.1) << "mapped in binary64";
        EXPECT_EQ(out[4], 1.0);
        // A note start restarts the bank only when its control 0 is high.
        bank.note_restart(std::array<float, 1>{0.25f});
        EXPECT_TRUE(bank.bank()->state().initialized);
        // Control 0 counts as high from 0.5. The restart only clears the initialized flag here;
        // reset values load with the next frame, as the restart test above shows.
        bank.note_restart(std::array<float, 1>{0.5f});
        EXPECT_FALSE(bank.bank()->state().initialized);
    }
}

TEST(WideValueNode, AUnitDelayLeavesItsOutputsAlone) {
    m::WideValueNode delay(static_cast<std::uint32_t>(NodeKindTag::UnitDelay), plans(1, {}));
    ASSERT_NE(delay.unit_delay(), nullptr);
    delay.unit_delay()->value = 0.75;
    std::array<double, 1> out{};
    // Neither the stored 0.75 nor the input 0.5 reaches the output, and the checks below find the
    // stored value unchanged too.
    delay.process(std::array<double, 1>{0.5}, {}, out);
    EXPECT_EQ(out[0], 0.0);
    // Even a high control 0 leaves the delay's value in place; only a full restart zeroes it.
    delay.note_restart(std::array<float, 1>{1.0f});
    EXPECT_EQ(delay.unit_delay()->value, 0.75);
    delay.restart_binary32_controls({});
    EXPECT_EQ(delay.unit_delay()->value, 0.0);
}

TEST(WideValueNodeDeathTest, RefusesKindsOutsideItsFamily) {
    // The constructor itself ends the process for a kind it doesn't handle, so no node of such a
    // kind ever exists. The text is matched against what the dying process writes to standard
    // error.
    EXPECT_DEATH(m::WideValueNode(static_cast<std::uint32_t>(NodeKindTag::Vca), {}),
                 "internal error: entered unreachable code: compiled wide value family");
}

} // namespace
} // namespace modular_sample_hold_test
