// The sequential switch: the stage stepper's orders, detectors, reset and
// position, the settings it reads, the switch's outputs, the wide value
// node's binary64 form, and an LFO clocking a switch in a small compiled
// patch.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/nodes/adapters/switch.hpp>
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {
namespace modular_switch_test {

namespace m = synth_core::modular;
using m::StageDirection;
using m::StageInputs;
using m::StageSettings;
using m::StageStep;
using m::StageStepper;

// Non-finite values are fed in as clock levels, positions and settings. The cases expect a
// different result in each place: a low level, stage 0, or the default setting.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The threshold of 0.5 without hysteresis puts the test levels 0 and 1 clearly on either side, so
// one low frame followed by one high frame is one edge. Counts are passed on unclamped, which
// leaves any limiting to the stepper.
[[nodiscard]] StageSettings settings(std::uint8_t stages,
                                     StageDirection direction = StageDirection::Forward,
                                     std::uint8_t reset_stage = 0) {
    return StageSettings{.threshold = 0.5f,
                         .hysteresis = 0.0f,
                         .active_stages = stages,
                         .reset_stage = reset_stage,
                         .direction = direction};
}

// A frame with the gate open and the clock at `clock`.
[[nodiscard]] StageInputs<float> clocked(float clock) {
    // The reset and the position keep their member defaults. The order tests rely on the default
    // position meaning that no cable selects the stage, since otherwise the clock could not move
    // it.
    return {.clock = clock, .gate = true};
}

// One clock pulse: a low frame, then the high frame's step.
[[nodiscard]] StageStep pulse(StageStepper& stepper) {
    (void)stepper.step(clocked(0.0f));
    // The low frame before this one re-arms the edge detector. Without it a second pulse in a row
    // would see a clock that is still high and count nothing. Only the high frame's step is
    // returned, so a change reported on the low frame would go unseen.
    return stepper.step(clocked(1.0f));
}

// Each case walks one stepper along a list of stages and checks the reported flags as well as the
// index. Wrapping and changing are separate: forward over one stage wraps at every edge yet never
// changes, while ping-pong over one stage does neither.
TEST(StageStepper, VisitsTheStagesInEachOrder) {
    struct Case {
        std::string name;
        StageSettings settings;
        std::vector<std::uint8_t> visits; // the start, then one stage per clock edge
        std::vector<bool> wrapped;        // per edge
    };
    // Reverse wraps when it leaves stage 0 for the last stage, so over three stages the walk 0, 2,
    // 1, 0, 2 wraps on the first and fourth edges. Forward wraps when it leaves the last stage for
    // stage 0, even if it started at another reset stage, as in 2, 3, 0.
    const Case cases[] = {
        {"forward over 3 wraps", settings(3), {0, 1, 2, 0, 1}, {false, false, true, false}},
        {"reverse over 3 goes to the last stage first",
         settings(3, StageDirection::Reverse),
         {0, 2, 1, 0, 2},
         {true, false, false, true}},
        {"ping-pong over 3 turns and never wraps",
         settings(3, StageDirection::PingPong),
         {0, 1, 2, 1, 0, 1, 2},
         {false, false, false, false, false, false}},
        {"ping-pong over 2",
         settings(2, StageDirection::PingPong),
         {0, 1, 0, 1},
         {false, false, false}},
        {"ping-pong over 1 stays",
         settings(1, StageDirection::PingPong),
         {0, 0, 0},
         {false, false}},
        {"forward over 1 wraps onto itself", settings(1), {0, 0, 0}, {true, true}},
        {"forward from the reset stage",
         settings(4, StageDirection::Forward, 2),
         {2, 3, 0},
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageStepper stepper(c.settings);
        EXPECT_EQ(stepper.index(), c.visits.front());
        // The walk starts at 1 because entry 0 is the starting stage, reached without an edge. The
        // wrapped list has no entry for it and is read one place behind.
        for (std::size_t i = 1; i < c.visits.size(); ++i) {
            SCOPED_TRACE(i);
            // The index must be read before the pulse, since the expected changed flag is worked
            // out from the stage on either side of it.
            const std::uint8_t before = stepper.index();
            const StageStep step = pulse(stepper);
            EXPECT_EQ(step.index, c.visits[i]);
            EXPECT_EQ(step.wrapped, c.wrapped[i - 1]);
            EXPECT_EQ(step.changed, c.visits[i] != before);
            EXPECT_TRUE(step.active);
        }
    }
}

// The direction flag is state that outlives a step. Ping-pong needs it because an inner stage such
// as 1 can be left either way, and the index alone does not say which.
TEST(StageStepper, TheReverseOrderMovesDownAndPingPongRemembersItsWay) {
    StageStepper reverse(settings(3, StageDirection::Reverse));
    // This holds for the reverse order too: the flag only turns down with the first clock edge,
    // not when the settings are given.
    EXPECT_TRUE(reverse.moving_up()) << "a new stepper moves up";
    (void)pulse(reverse);
    EXPECT_FALSE(reverse.moving_up());
    StageStepper ping_pong(settings(3, StageDirection::PingPong));
    (void)pulse(ping_pong);
    (void)pulse(ping_pong);
    (void)pulse(ping_pong); // 2 → 1, turning down
    EXPECT_FALSE(ping_pong.moving_up());
    EXPECT_EQ(ping_pong.index(), 1);
}

// Each list pairs a clock level per frame with the index after that frame, starting from stage 0.
// A new stepper takes the clock as having been low, so a first frame at 1 already counts and gives
// index 1.
TEST(StageStepper, CountsOnlyRisingClockEdges) {
    struct Case {
        std::string name;
        float threshold;
        float hysteresis;
        std::vector<float> clock;
        std::vector<std::uint8_t> index; // forward over 4
    };
    // The hysteresis is a band centred on the threshold: 0.5 with 0.2 gives 0.5 + 0.1 = 0.6 to
    // rise and 0.5 - 0.1 = 0.4 to fall. Reaching 0.6 is enough to go high, but 0.4 itself does not
    // release it; only 0.39 does, so the last 0.6 is the second edge. A NaN or infinite frame
    // counts as low and therefore re-arms the detector, which makes the next 1 a new edge.
    const Case cases[] = {
        {"a level held high is one edge", 0.5f, 0.0f, {0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 1, 2}},
        {"high at the threshold itself", 0.5f, 0.0f, {0.49f, 0.5f, 0.49f, 0.5f}, {0, 1, 1, 2}},
        {"a falling edge is none", 0.5f, 0.0f, {1, 0, 0, 0}, {1, 1, 1, 1}},
        {"NaN is low", 0.5f, 0.0f, {1, nan_f, 1, nan_f, 1}, {1, 1, 2, 2, 3}},
        {"infinity is low", 0.5f, 0.0f, {1, inf_f, 1}, {1, 1, 2}},
        {"hysteresis: rises at 0.6 and must fall below 0.4",
         0.5f,
         0.2f,
         {0, 0.55f, 0.6f, 0.45f, 0.6f, 0.4f, 0.6f, 0.39f, 0.6f},
         {0, 0, 1, 1, 1, 1, 1, 1, 2}},
        {"a negative threshold", -1.0f, 0.0f, {-2, -1, -2, 0}, {0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thresholds are set before the stepper is built, so the very first frame is already
        // judged by them.
        StageSettings s = settings(4);
        s.threshold = c.threshold;
        s.hysteresis = c.hysteresis;
        StageStepper stepper(s);
        for (std::size_t i = 0; i < c.clock.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(stepper.step(clocked(c.clock[i])).index, c.index[i]);
        }
    }
}

// One stepper runs through the whole test, so every step depends on the levels left by the one
// before. The reset stage is 1 rather than 0 to tell a return to the reset stage from a return to
// the first stage.
TEST(StageStepper, AResetEdgeReturnsToTheResetStageEvenWithTheGateClosed) {
    StageStepper stepper(settings(4, StageDirection::PingPong, 1));
    ASSERT_EQ(stepper.index(), 1);
    (void)pulse(stepper);
    (void)pulse(stepper);
    (void)pulse(stepper); // 1 → 2 → 3 → 2, moving down
    ASSERT_EQ(stepper.index(), 2);
    ASSERT_FALSE(stepper.moving_up());

    // The reset works although the gate is closed, and it also sets the direction back to up. The
    // step reports a change from 2 to 1, but it is inactive because of the gate.
    const StageStep reset = stepper.step({.reset = 1.0f, .gate = false});
    EXPECT_EQ(reset, (StageStep{.index = 1, .changed = true, .wrapped = false, .active = false}));
    EXPECT_TRUE(stepper.moving_up());
    // A reset held high is no new edge; a clock edge with the gate closed
    // moves nothing.
    EXPECT_EQ(stepper.step({.clock = 0.0f, .reset = 1.0f, .gate = false}).index, 1);
    // The clock rises here from the low frame just before, so the closed gate is the only thing
    // that keeps the index at 1.
    EXPECT_EQ(stepper.step({.clock = 1.0f, .reset = 1.0f, .gate = false}),
              (StageStep{.index = 1, .changed = false, .wrapped = false, .active = false}));
    // With the gate open a reset edge wins over a clock edge in its frame.
    (void)pulse(stepper);
    ASSERT_EQ(stepper.index(), 2);
    (void)stepper.step({.clock = 0.0f, .reset = 0.0f, .gate = true});
    // Both inputs were low in the previous frame, so both rise together here. If the clock edge
    // were also applied, the index would be 2 instead of 1.
    EXPECT_EQ(stepper.step({.clock = 1.0f, .reset = 1.0f, .gate = true}),
              (StageStep{.index = 1, .changed = true, .wrapped = false, .active = true}));
    // The clock's level was still taken in that frame: holding it high is
    // no new edge.
    EXPECT_EQ(stepper.step({.clock = 1.0f, .reset = 1.0f, .gate = true}).index, 1);
}

// A position is rounded first and limited to the active stages afterwards: 2.5 becomes 3, which is
// stage 3 of four but is held to stage 2 of three. A huge finite position gives the last stage,
// while NaN and infinity give stage 0.
TEST(StageStepper, APositionSelectsTheStageRoundedHalvesAwayFromZero) {
    struct Case {
        std::string name;
        float position;
        std::uint8_t stages;
        std::uint8_t index;
    };
    const Case cases[] = {
        {"2.5 with 4 stages", 2.5f, 4, 3},
        {"2.5 with 3 stages: the last", 2.5f, 3, 2},
        {"2.49", 2.49f, 4, 2},
        {"0.5", 0.5f, 4, 1},
        {"-0.5 rounds to -1, clamped", -0.5f, 4, 0},
        {"NaN", nan_f, 4, 0},
        {"infinity", inf_f, 4, 0},
        {"far above", 1e30f, 16, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at stage 1 makes a selection of stage 0 a visible change. It is also why the
        // changed flag is expected for every index other than 1.
        StageStepper stepper(settings(c.stages, StageDirection::Forward, 1));
        const StageStep step = stepper.step({.gate = true, .position = c.position});
        EXPECT_EQ(step.index, c.index);
        EXPECT_EQ(step.changed, c.index != 1);
        EXPECT_FALSE(step.wrapped);
        EXPECT_TRUE(step.active);
    }
    // While the position has a cable the clock moves nothing.
    StageStepper held(settings(4));
    for (const float clock : {0.0f, 1.0f, 0.0f, 1.0f}) {
        // Two clock edges pass in this loop. If either were counted, the index would leave 2.
        EXPECT_EQ(held.step({.clock = clock, .gate = true, .position = 2.0f}).index, 2);
    }
}

// Shrinking the count folds the current stage into the new range instead of going back to the
// reset stage: 3 modulo 2 is 1, whereas the reset stage here is 0.
TEST(StageStepper, FewerActiveStagesTakeTheIndexModuloTheirCount) {
    StageStepper stepper(settings(4));
    (void)pulse(stepper);
    (void)pulse(stepper);
    (void)pulse(stepper);
    ASSERT_EQ(stepper.index(), 3);
    (void)stepper.apply_settings(settings(2));
    // The clock is still high from the last pulse, so this frame has no edge. The change from 3 to
    // 1 comes from the new settings alone and is reported by the first step after them.
    EXPECT_EQ(stepper.step(clocked(1.0f)),
              (StageStep{.index = 1, .changed = true, .wrapped = false, .active = true}));
    EXPECT_EQ(stepper.count(), 2);
    // The next edge wraps within the two stages.
    EXPECT_EQ(pulse(stepper).index, 0);
}

TEST(StageStepper, ApplySettingsMakesThemSafe) {
    struct Case {
        std::string name;
        StageSettings in;
        m::StageThresholds thresholds;
        std::uint8_t active;
        std::uint8_t reset;
    };
    const auto with = [](float threshold, float hysteresis, std::uint8_t active,
                         std::uint8_t reset) {
        return StageSettings{.threshold = threshold,
                             .hysteresis = hysteresis,
                             .active_stages = active,
                             .reset_stage = reset};
    };
    // The reset stage is limited after the active count is: 40 stages become 16 and a reset stage
    // of 30 then becomes 15. With 0 stages read as one, a reset stage of 3 can only be 0.
    const Case cases[] = {
        {"as given", with(1.0f, 2.0f, 5, 3), {1.0f, 2.0f}, 5, 3},
        {"NaN thresholds", with(nan_f, nan_f, 5, 0), {0.5f, 0.0f}, 5, 0},
        {"infinite thresholds", with(inf_f, -inf_f, 5, 0), {0.5f, 0.0f}, 5, 0},
        {"beyond their ranges", with(20.0f, 40.0f, 5, 0), {16.0f, 32.0f}, 5, 0},
        {"below their ranges", with(-20.0f, -1.0f, 5, 0), {-16.0f, 0.0f}, 5, 0},
        {"no active stages read as one", with(0.5f, 0.0f, 0, 3), {0.5f, 0.0f}, 1, 0},
        {"at most 16 stages", with(0.5f, 0.0f, 40, 30), {0.5f, 0.0f}, 16, 15},
        {"the reset stage within the active ones", with(0.5f, 0.0f, 3, 7), {0.5f, 0.0f}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stepper begins with other settings than the case's, so the values checked below must
        // come from the call and not from the constructor.
        StageStepper stepper(settings(1));
        EXPECT_EQ(stepper.apply_settings(c.in), c.thresholds);
        EXPECT_EQ(stepper.thresholds(), c.thresholds);
        EXPECT_EQ(stepper.active_stages(), c.active);
        EXPECT_EQ(stepper.reset_stage(), c.reset);
        // A new stepper starts at that reset stage, which no step divides
        // by zero to find.
        const StageStepper fresh(c.in);
        EXPECT_EQ(fresh.index(), c.reset);
        StageStepper stepping(c.in);
        // A clock edge must also stay inside the limited range, which matters most for the case
        // with no active stages, where the count is the divisor.
        EXPECT_LT(pulse(stepping).index, c.active);
    }
}

// Reading only converts the controls and leaves the limits to the stepper. An active count of 0 or
// 255 comes through as it is, and only the result of applying it lies within 1 to 16.
TEST(StageSettings, ReadsItsFiveControlsInEitherPrecision) {
    struct Case {
        std::string name;
        // The control order differs from the member order of the settings, which begin with the
        // threshold and hysteresis. The expected values below therefore list the last two controls
        // first.
        std::array<double, 5> controls; // active, reset, direction, threshold, hysteresis
        StageSettings expected;
    };
    // The three byte controls are clamped to 0 to 255 and truncated, so 2.9 stages are 2 and a
    // direction of 1.99 is 1, reverse. A direction of -1 clamps to 0, while 3 stays 3 and matches
    // no order, and both end as forward.
    const Case cases[] = {
        {"defaults", {3, 0, 0, 0.5, 0}, {0.5f, 0.0f, 3, 0, StageDirection::Forward}},
        {"truncated", {2.9, 1.7, 1.99, 0.25, 0.5}, {0.25f, 0.5f, 2, 1, StageDirection::Reverse}},
        {"ping-pong", {16, 15, 2, -1, 32}, {-1.0f, 32.0f, 16, 15, StageDirection::PingPong}},
        {"a direction past 2 is forward",
         {4, 0, 3, 0.5, 0},
         {0.5f, 0.0f, 4, 0, StageDirection::Forward}},
        {"NaN bytes are 0",
         {std::nan(""), std::nan(""), std::nan(""), 0.5, 0},
         {0.5f, 0.0f, 0, 0, StageDirection::Forward}},
        {"bytes clamp to 0 … 255",
         {300, -4, -1, 0.5, 0},
         {0.5f, 0.0f, 255, 0, StageDirection::Forward}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> narrow(c.controls.begin(), c.controls.end());
        narrow.push_back(1.0f); // a sixth control is not read
        EXPECT_EQ(StageSettings::read(narrow), c.expected);
        // The same numbers go through both readers and must give equal settings. The threshold and
        // hysteresis values used are exact in binary32, so narrowing them loses nothing.
        EXPECT_EQ(StageSettings::read_binary64(c.controls), c.expected);
    }
    // The binary64 reading truncates the value itself, not its binary32
    // rounding.
    const std::array<double, 5> just_below{2.9999999999, 0, 0, 0.5, 0};
    EXPECT_EQ(StageSettings::read_binary64(just_below).active_stages, 2);
    const std::vector<float> rounded(just_below.begin(), just_below.end());
    EXPECT_EQ(StageSettings::read(rounded).active_stages, 3);
}

// A binary32 switch of `channels` stages with its controls and ports.
struct Switch {
    // The first five controls are the stepper settings, 5 is the reset on note, 6 the common gain,
    // 7 the common offset, and from 8 on there is one gain per channel. The inputs are clock,
    // reset, gate and position, then the channels. The node is declared last because its
    // constructor reads the controls, which must already be filled.
    Switch(std::uint8_t channels, std::initializer_list<std::size_t> connected)
        : controls{static_cast<float>(channels), 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
          inputs(4 + channels), outputs(4 + channels),
          node(std::span<const float>(controls), plans(4 + channels, connected)) {
        // Growing the list keeps the first eight values and gives every channel a gain of 1. The
        // node was built from the eight common controls only; it receives the full list with each
        // frame.
        controls.resize(8 + channels, 1.0f);
        // The gate has no cable in these tests, yet its input value counts. Left at 0, it would
        // silence the output.
        inputs[2] = 1.0f; // the gate open
    }
    // Builds one plan per input port, where a single default cable is enough to mark the port as
    // connected. The cable's contents do not matter here, because the tests write the input values
    // directly. A port beyond the count throws through at().
    static std::vector<m::InputPlan> plans(std::size_t count,
                                           std::initializer_list<std::size_t> connected) {
        std::vector<m::InputPlan> plan(count);
        for (const std::size_t port : connected) {
            plan.at(port).cables.push_back(m::InputCable{});
        }
        return plan;
    }
    void frame() {
        // No test expects -7, so an output the node failed to write would show up instead of
        // passing with its value from the frame before.
        std::fill(outputs.begin(), outputs.end(), -7.0f);
        node.process(inputs, controls, outputs);
    }

    std::vector<float> controls;
    std::vector<float> inputs;
    std::vector<float> outputs;
    m::SwitchNode node;
};

// The position port selects the stage, so no clock edges are needed. The result is input times
// channel gain, times common gain, plus offset: the third case gives 0.1 * -16 * 3 + 0.25, about
// -4.55.
TEST(SwitchNode, ScalesTheSelectedInputByItsRowAndTheCommonGainAndOffset) {
    struct Case {
        float position;
        float input;
        float channel_gain;
        float gain;
        float offset;
    };
    // The case with 1.0e5 and -1.0e6 mixes magnitudes so that rounding matters, and the channel
    // gain of 0 shows that the offset is added even when the signal vanishes, leaving exactly 5.
    const Case cases[] = {
        {0.0f, 0.3f, 1.0f, 1.0f, 0.0f},    {1.0f, -0.7f, 2.5f, 1.0f, 0.0f},
        {2.0f, 0.1f, -16.0f, 3.0f, 0.25f}, {2.0f, 1.0e5f, 0.3f, 0.7f, -1.0e6f},
        {1.0f, 0.2f, 0.0f, 16.0f, 5.0f},   {0.0f, 0.6f, 0.1f, 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Each case needs a new switch, because the changed output compares with the stage before,
        // which must be 0.
        Switch s(3, {3});
        const auto stage = static_cast<std::size_t>(c.position);
        s.inputs[3] = c.position;
        for (std::size_t k = 0; k < 3; ++k) {
            s.inputs[4 + k] = 100.0f + static_cast<float>(k); // the others would show
        }
        s.inputs[4 + stage] = c.input;
        s.controls[8 + stage] = c.channel_gain;
        s.controls[6] = c.gain;
        s.controls[7] = c.offset;
        s.frame();
        // In binary32, in that order.
        const float product = c.input * c.channel_gain;
        const float scaled = product * c.gain;
        // Exact equality is intended. Multiplying the two gains together first could round
        // differently in the last bit.
        EXPECT_EQ(s.outputs[0], scaled + c.offset);
        EXPECT_EQ(s.outputs[1], c.position) << "the stage index";
        EXPECT_EQ(s.outputs[2], stage != 0 ? 1.0f : 0.0f) << "changed from stage 0";
        EXPECT_EQ(s.outputs[3], 0.0f);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(s.outputs[4 + k], k == stage ? 1.0f : 0.0f) << "channel " << k;
        }
    }
}

// The closed gate silences the signal and all channel outputs, while the stage and changed outputs
// go on reporting. The channel inputs all differ, so the output value tells which stage passed.
TEST(SwitchNode, AClosedGatePassesNothingButAResetStillMoves) {
    Switch s(3, {0, 1});
    s.inputs = {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.6f, 0.7f};
    s.frame();
    s.inputs[0] = 1.0f;
    s.frame();
    ASSERT_EQ(s.outputs[1], 1.0f);
    EXPECT_EQ(s.outputs[0], 0.6f);
    s.inputs[2] = 0.0f; // the gate closed
    s.inputs[1] = 1.0f; // and a reset edge
    s.frame();
    EXPECT_EQ(s.outputs[0], 0.0f);
    EXPECT_EQ(s.outputs[1], 0.0f) << "back at the reset stage";
    EXPECT_EQ(s.outputs[2], 1.0f);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s.outputs[4 + k], 0.0f) << "channel " << k;
    }
}

// The clock input carries edges, but its plan has no cable, and it is the plan that decides
// whether the clock counts. The gate behaves otherwise: its value is used without a cable.
TEST(SwitchNode, AClockWithoutACableNeverMovesIt) {
    Switch s(3, {});
    for (const float clock : {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}) {
        s.inputs[0] = clock;
        s.frame();
        EXPECT_EQ(s.outputs[1], 0.0f);
        EXPECT_EQ(s.outputs[4], 1.0f);
    }
    EXPECT_FALSE(s.node.connections().clock);
}

// The four edges leave the stepper in a state that differs from a fresh one in index, direction
// and clock level, so each check after the restart can fail on its own.
TEST(SwitchNode, RestartReadsTheSettingsAndStartsAgain) {
    Switch s(4, {0});
    s.controls[2] = 2.0f; // ping-pong
    for (int edge = 0; edge < 4; ++edge) {
        s.inputs[0] = 0.0f;
        s.frame();
        s.inputs[0] = 1.0f;
        s.frame();
    }
    ASSERT_EQ(s.node.stepper().index(), 2) << "0 → 1 → 2 → 3 → 2";
    ASSERT_FALSE(s.node.stepper().moving_up());
    ASSERT_TRUE(s.node.stepper().clock_high());
    s.controls[1] = 3.0f; // the reset stage
    s.node.restart(s.controls);
    EXPECT_EQ(s.node.stepper().index(), 3);
    EXPECT_TRUE(s.node.stepper().moving_up());
    EXPECT_FALSE(s.node.stepper().clock_high());
    EXPECT_EQ(s.node.stepper().direction(), StageDirection::PingPong);
    // The clock held high counts again after the restart.
    s.frame();
    // The restart forgot the clock level, so the input still at 1 is a new edge. From stage 3, the
    // last of four, it leads down to 2.
    EXPECT_EQ(s.outputs[1], 2.0f) << "ping-pong turns down at the last stage";
}

// Runs one signal through a binary32 switch, a wide node given binary32 controls and a wide node
// given binary64 controls. The stage decisions must agree exactly, and only the signal output may
// differ, by rounding.
TEST(WideValueNode, TheWideSwitchEqualsTheBinary32OneWithinRounding) {
    constexpr std::uint8_t channels = 4;
    // The code holds the node kind in its low bits and the channel count from bit 8 up, so four
    // channels add 4 * 256 = 1024.
    const std::uint32_t code =
        static_cast<std::uint32_t>(m::NodeKindTag::SequentialSwitch) | (channels << 8U);
    std::vector<float> controls{4.0f, 1.0f, 2.0f, 0.25f, 0.2f, 1.0f, 1.5f, 0.125f};
    controls.insert(controls.end(), {0.3f, -2.0f, 7.0f, 0.9f});
    // The wide controls are copied from the binary32 ones, so 0.3 enters as the widened binary32
    // value. The two wide nodes could not agree exactly if one of them used the closer binary64
    // value.
    const std::vector<double> wide_controls(controls.begin(), controls.end());
    const std::vector<m::InputPlan> plans = Switch::plans(4 + channels, {0, 1});
    m::SwitchNode narrow(std::span<const float>(controls), plans);
    m::WideValueNode wide32(code, plans, std::span<const float>(controls));
    m::WideValueNode wide64(code, plans, std::span<const double>(wide_controls));
    ASSERT_NE(wide32.sequential_switch(), nullptr);
    EXPECT_EQ(wide32.sequential_switch()->stepper().index(), 1) << "the reset stage";

    // The fixed seed repeats the same sequence on every run, so a failure at a given frame can be
    // reproduced.
    std::mt19937 random(126);
    std::uniform_real_distribution<float> signal(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::vector<float> in(4 + channels);
    std::vector<double> wide_in(4 + channels);
    std::vector<float> out(4 + channels);
    std::vector<double> out32(4 + channels);
    std::vector<double> out64(4 + channels);
    int moves = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        SCOPED_TRACE(frame);
        // The threshold 0.25 with hysteresis 0.2 gives the band 0.25 ± 0.1. Levels between 0.15
        // and 0.35 keep the previous state, which exercises the detector's memory in all three
        // nodes.
        in[0] = level(random);                       // the clock: high from 0.35, low below 0.15
        in[1] = level(random) < 0.02f ? 1.0f : 0.0f; // now and then a reset
        in[2] = level(random) < 0.9f ? 1.0f : 0.0f;
        for (std::size_t k = 4; k < in.size(); ++k) {
            in[k] = signal(random);
        }
        std::copy(in.begin(), in.end(), wide_in.begin());
        narrow.process(in, controls, out);
        wide32.process_binary32_controls(wide_in, controls, out32);
        wide64.process(wide_in, wide_controls, out64);
        moves += out[2] != 0.0f ? 1 : 0;
        // From port 1 on the outputs are stage numbers and flags, small whole numbers that are
        // exact in both formats, so they are compared without a tolerance.
        for (std::size_t port = 1; port < out.size(); ++port) {
            EXPECT_EQ(out32[port], out[port]) << "port " << port;
            EXPECT_EQ(out64[port], out[port]) << "port " << port;
        }
        EXPECT_EQ(out64[0], out32[0]);
        // Three binary32 roundings against the binary64 result.
        const std::size_t stage = static_cast<std::size_t>(out[1]);
        // The largest size the result can have is the scaled signal plus the offset, which is
        // positive here. Each of the two products and the sum rounds by at most half an epsilon
        // relative to its size, hence the factor of 3 below.
        const double magnitude =
            std::abs(wide_in[4 + stage] * controls[8 + stage] * controls[6]) + controls[7];
        EXPECT_LE(std::abs(static_cast<double>(out[0]) - out32[0]),
                  3.0 * magnitude * std::numeric_limits<float>::epsilon() / 2.0);
    }
    // Guards against a run in which the switch stood still, where the comparisons would hold
    // without testing the stepping.
    EXPECT_GT(moves, 100) << "the switch moved";
}

// The clock input stays at 1 after the first edge, so each restart shows twice: the index returns
// to 0, and the next processed frame counts the held clock again.
TEST(WideValueNode, TheWideSwitchRestartsAtAVoiceResetAndOnNoteWhenAsked) {
    const std::uint32_t code =
        static_cast<std::uint32_t>(m::NodeKindTag::SequentialSwitch) | (3U << 8U);
    std::vector<float> controls{3.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    const std::vector<m::InputPlan> plans = Switch::plans(7, {0});
    m::WideValueNode node(code, plans, std::span<const float>(controls));
    std::array<double, 7> in{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    std::array<double, 7> out{};
    node.process_binary32_controls(in, controls, out);
    in[0] = 1.0;
    node.process_binary32_controls(in, controls, out);
    ASSERT_EQ(node.sequential_switch()->stepper().index(), 1);
    // Control 5 is still 0, so the note leaves the stage alone. Once it is 1, the same call
    // restarts the switch.
    node.note_restart(controls);
    EXPECT_EQ(node.sequential_switch()->stepper().index(), 1) << "Reset on note is low";
    controls[5] = 1.0f;
    node.note_restart(controls);
    EXPECT_EQ(node.sequential_switch()->stepper().index(), 0);
    node.process_binary32_controls(in, controls, out);
    ASSERT_EQ(node.sequential_switch()->stepper().index(), 1) << "the held clock rose again";
    const std::vector<double> wide(controls.begin(), controls.end());
    // The node has been processing with binary32 controls, and this restart hands it binary64
    // ones: the settings are read from whichever list the call passes.
    node.restart(wide);
    EXPECT_EQ(node.sequential_switch()->stepper().index(), 0);
    EXPECT_FALSE(node.sequential_switch()->stepper().clock_high());
}

// An LFO clocking a three-channel switch over three constants, compiled,
// its storage planned and built, and evaluated node after node as the
// voice runtime will: a block at a time, each node over the whole block in
// evaluation order, its inputs gathered from its cables.
struct SmallPatch {
    static constexpr std::uint32_t lfo = 10;
    // The three constants take the ids 11 to 13, counted up from this one, so the switch's id has
    // to lie past them at 14.
    static constexpr std::uint32_t first_constant = 11;
    static constexpr std::uint32_t sequential = 14;
    // Three different values, so each output frame identifies its stage. They are exact in
    // binary32 and pass through the default gains unchanged, which allows comparing with equality.
    static constexpr std::array<float, 3> values{0.25f, -0.5f, 0.75f};

    [[nodiscard]] static m::ModularPatch small_patch() {
        using K = m::ModularNodeKind;
        namespace t = modular_test_support;
        m::ModularPatch patch = t::oscillator_patch();
        m::PatchNode clock = t::node(lfo, {K::Lfo{m::LfoShape::Sine}});
        // At 48000 frames per second, 40 Hz gives a period of 1200 frames.
        clock.parameters = m::AuthoredParameters::binary32({{{m::ParameterId::Rate}, 40.0f}});
        patch.nodes.push_back(clock);
        for (std::uint32_t k = 0; k < 3; ++k) {
            m::PatchNode constant = t::node(first_constant + k, {K::Constant{}});
            constant.parameters =
                m::AuthoredParameters::binary32({{{m::ParameterId::Value}, values[k]}});
            patch.nodes.push_back(constant);
            // Constant k feeds input 4 + k, because the first four inputs of the switch are its
            // clock, reset, gate and position.
            patch.cables.push_back(
                t::cable(first_constant + k, 0, sequential, static_cast<std::uint8_t>(4 + k)));
        }
        patch.nodes.push_back(t::node(sequential, {K::SequentialSwitch{3}}));
        patch.cables.push_back(t::cable(lfo, 0, sequential, 0));
        return patch;
    }

    // An unconnected voice frequency reads 0.
    [[nodiscard]] static modular_test_support::NodeBlocks make() {
        namespace t = modular_test_support;
        m::CompiledPatch compiled = t::compile_or_fail(small_patch());
        // The storage is made from the compiled patch before the return statement moves that patch
        // away, so the two steps cannot be swapped.
        auto storage = t::NodeBlocks::plain_storage(compiled, rate);
        return {std::move(compiled),
                std::move(storage),
                rate,
                most_frames,
                m::VoiceContext<float>{440.0f, 69.0f, 1.0f, 1.0f, {}},
                t::NodeBlocks::Defaults{.voice_frequency = false}};
    }

    // `frames` frames; the switch's output 0 and the LFO's output appended.
    void block(std::size_t frames) {
        // The block size must not exceed the 512 frames given to the constructor. The outputs are
        // copied out right after the block, before the next one reuses the same slots.
        blocks.block(frames);
        const std::uint32_t sw = blocks.output_slot(sequential);
        const std::uint32_t clock = blocks.output_slot(lfo);
        for (std::size_t f = 0; f < frames; ++f) {
            switched.push_back(blocks.slot(sw, f));
            lfo_out.push_back(blocks.slot(clock, f));
        }
    }

    static constexpr float rate = 48000.0f;
    static constexpr std::size_t most_frames = 512;
    modular_test_support::NodeBlocks blocks = make();
    std::vector<float> switched;
    std::vector<float> lfo_out;
};

// The stepper and the LFO carry their state from block to block, so cutting the same 9600 frames
// differently must give the same samples. The first size, one frame at a time, supplies the
// reference for the others.
TEST(SwitchNode, AnLfoClocksItThroughASmallPatchWhateverTheBlockSize) {
    constexpr std::size_t frames = 9600; // 0.2 s: eight periods of 40 Hz
    std::vector<float> reference;
    // Sizes 7, 64 and 512 test different remainders: 7 leaves a last block of 3 frames, 64 divides
    // 9600 evenly, and 512 leaves 384 after 18 full blocks. The largest equals the most frames the
    // patch is built for.
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{480}, std::size_t{512}}) {
        SCOPED_TRACE(block);
        SmallPatch patch;
        // Room for all frames is reserved before counting starts, since a growing vector would
        // otherwise be counted as an allocation made by the processing.
        patch.switched.reserve(frames);
        patch.lfo_out.reserve(frames);
        const std::uint64_t allocations = base_core::testing::allocations_in([&] {
            for (std::size_t done = 0; done < frames; done += block) {
                patch.block(std::min(block, frames - done));
            }
        });
        EXPECT_EQ(allocations, 0U);
        ASSERT_EQ(patch.switched.size(), frames);
        if (reference.empty()) {
            // The switch steps exactly at the LFO's rises through 0.5 and
            // nowhere else, forward over the three constants.
            std::size_t stage = 0;
            // The expected stage is replayed from the recorded LFO output alone, with a small edge
            // detector of its own. The switch must show the new constant in the same frame in
            // which the LFO reaches 0.5.
            std::size_t edges = 0;
            bool high = false;
            for (std::size_t f = 0; f < frames; ++f) {
                const bool now = patch.lfo_out[f] >= 0.5f;
                if (now && !high) {
                    stage = (stage + 1) % 3;
                    ++edges;
                }
                high = now;
                ASSERT_EQ(patch.switched[f], SmallPatch::values[stage]) << "frame " << f;
            }
            // Eight periods give one rise each. This also catches an LFO that never reaches the
            // threshold, for which the replay above would match trivially. The walk ends at stage
            // 8 modulo 3 = 2.
            EXPECT_EQ(edges, 8U);
            reference = patch.switched;
        } else {
            EXPECT_EQ(patch.switched, reference);
        }
    }
}

} // namespace modular_switch_test
} // namespace
