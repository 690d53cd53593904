// The slew node (binary32 frame, gates, restart) and the LFO node under its
// two phase laws.
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>
#include <synth_core/synth/modular/nodes/lfo/accurate_lfo.hpp>
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace modular_slew_lfo_test {
namespace {

namespace m = synth_core::modular;
using m::CurveLaw;
using m::LfoShape;
using m::PhaseLawAccuracy;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// The largest binary64 below 1, which is 1 − 2^−53.
constexpr double below_one = 0.99999999999999989;

// Controls rise, fall, reset value, reset on note, gain, offset.
using SlewControls = std::array<float, 6>;

// The outputs are, in order, the value after gain and offset, the plain value, then flags for
// rising, falling and moving.
struct SlewFrame {
    std::array<float, 6> inputs{}; // target, reset, snap, hold, rise offset, fall offset
    std::array<float, 5> outputs{};
};

// Outputs are cleared first, so a result left from the previous frame cannot satisfy a check.
// Inputs are kept, so a gate stays high until the test lowers it.
void run(m::SlewNode& slew, const SlewControls& controls, SlewFrame& frame) {
    frame.outputs.fill(0.0f);
    slew.process(frame.inputs, controls, frame.outputs);
}

// A rise of 24 per second is 24 / 48000 = 0.0005 a frame, and 1 / 0.0005 = 2000 frames. The count
// may be off by one because the steps are rounded, but the landing itself must be exact.
TEST(SlewNode, ALinearRiseOf24LandsOnTheTargetAfter2000Frames) {
    const SlewControls controls{24.0f, 36.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    m::SlewNode slew(CurveLaw::Linear, controls, 48000.0f);
    SlewFrame frame;
    frame.inputs[0] = 1.0f;
    int frames = 0;
    // The bound ends the loop even if the target is never reached.
    while (frames < 3000) {
        run(slew, controls, frame);
        ++frames;
        EXPECT_EQ(frame.outputs[2], 1.0f) << "rising on frame " << frames;
        EXPECT_EQ(frame.outputs[3], 0.0f);
        EXPECT_EQ(frame.outputs[4], 1.0f);
        // Checked after the flags, so the landing frame still has to count as rising.
        if (frame.outputs[1] == 1.0f) {
            break;
        }
    }
    EXPECT_NEAR(frames, 2000, 1);
    EXPECT_EQ(slew.limiter().value(), 1.0) << "lands exactly on the target";
    for (int after = 0; after < 10; ++after) {
        run(slew, controls, frame);
        EXPECT_EQ(frame.outputs[0], 1.0f);
        EXPECT_EQ(frame.outputs[1], 1.0f);
        EXPECT_EQ(frame.outputs[2], 0.0f);
        EXPECT_EQ(frame.outputs[3], 0.0f);
        EXPECT_EQ(frame.outputs[4], 0.0f);
    }
}

TEST(SlewNode, AResetGateHeldHighJumpsOnce) {
    const SlewControls controls{24.0f, 36.0f, 0.25f, 0.0f, 1.0f, 0.0f};
    m::SlewNode slew(CurveLaw::Linear, controls, 48000.0f);
    SlewFrame frame;
    frame.inputs[0] = 1.0f;
    for (int i = 0; i < 100; ++i) {
        run(slew, controls, frame);
    }
    // The slew starts at its reset value, 0.25, not at 0.
    EXPECT_FLOAT_EQ(frame.outputs[1], 0.3f) << "0.25 + 100 × 24 / 48000";
    frame.inputs[1] = 1.0f;
    run(slew, controls, frame);
    EXPECT_EQ(frame.outputs[1], 0.25f) << "the reset value on the gate's first frame";
    EXPECT_EQ(frame.outputs[3], 1.0f) << "it fell";
    // The gate is still high, but only its rising edge resets, so the value takes a normal step of
    // 0.0005.
    run(slew, controls, frame);
    EXPECT_FLOAT_EQ(frame.outputs[1], 0.2505f) << "then it follows the target";
    run(slew, controls, frame);
    EXPECT_FLOAT_EQ(frame.outputs[1], 0.251f);
}

TEST(SlewNode, SnapWinsOverHoldAndHoldKeepsTheValue) {
    const SlewControls controls{24.0f, 36.0f, 0.0f, 0.0f, 2.0f, 0.5f};
    m::SlewNode slew(CurveLaw::Linear, controls, 48000.0f);
    SlewFrame frame;
    frame.inputs[0] = 0.75f;
    frame.inputs[3] = 1.0f; // hold
    run(slew, controls, frame);
    // Held at its start; without the hold the first frame would already move.
    EXPECT_EQ(frame.outputs[1], 0.0f);
    EXPECT_EQ(frame.outputs[4], 0.0f);
    frame.inputs[2] = 1.0f; // snap as well
    run(slew, controls, frame);
    // The whole way in one frame, where slewing would have covered 0.0005.
    EXPECT_EQ(frame.outputs[1], 0.75f);
    EXPECT_EQ(frame.outputs[0], 2.0f * 0.75f + 0.5f);
    EXPECT_EQ(frame.outputs[2], 1.0f);
}

TEST(SlewNode, TakesRiseAndFallOffsetsAndMakesItsTargetSafe) {
    const SlewControls controls{24.0f, 36.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    m::SlewNode slew(CurveLaw::Linear, controls, 48000.0f);
    SlewFrame frame;
    frame.inputs[0] = 1.0f;
    frame.inputs[4] = 24.0f; // a rise of 48 per second
    run(slew, controls, frame);
    EXPECT_FLOAT_EQ(frame.outputs[1], 0.001f);
    frame.inputs[0] = nan_f; // a target that is not finite counts as 0
    // The fall becomes 36 + 12 = 48 per second, or 0.001 a frame, just enough to get from 0.001 to
    // 0. The control alone would fall by 0.00075 and leave 0.00025.
    frame.inputs[5] = 12.0f; // a fall of 48 per second
    run(slew, controls, frame);
    EXPECT_EQ(frame.outputs[1], 0.0f);
    EXPECT_EQ(frame.outputs[3], 1.0f);
}

TEST(SlewNode, ExponentialModeApproachesByItsTimeConstant) {
    const SlewControls controls{10.0f, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    m::SlewNode slew(CurveLaw::Exponential, controls, 48000.0f);
    SlewFrame frame;
    frame.inputs[0] = 1.0f;
    // In this mode the controls act as time constants in milliseconds, not as rates: 10 ms × 48
    // frames per ms = 480 frames.
    for (int i = 0; i < 480; ++i) { // one time constant
        run(slew, controls, frame);
    }
    // After one time constant 1 − 1/e of the distance is covered, about 0.632.
    EXPECT_NEAR(frame.outputs[1], 1.0 - std::exp(-1.0), 1e-6);
}

TEST(SlewNode, RestartReturnsToTheResetValue) {
    const SlewControls controls{24.0f, 36.0f, -0.5f, 1.0f, 1.0f, 0.0f};
    m::SlewNode slew(CurveLaw::Linear, controls, 48000.0f);
    EXPECT_EQ(slew.limiter().value(), -0.5);
    SlewFrame frame;
    frame.inputs[0] = 1.0f;
    frame.inputs[1] = 1.0f; // a reset gate held high
    for (int i = 0; i < 10; ++i) {
        run(slew, controls, frame);
    }
    const SlewControls moved{24.0f, 36.0f, 0.125f, 1.0f, 1.0f, 0.0f};
    // The reset value comes from the controls passed to restart, not from those given at
    // construction.
    slew.restart(moved);
    EXPECT_EQ(slew.limiter().value(), 0.125);
    // The latch is cleared: the gate still high resets again on its next
    // frame.
    run(slew, moved, frame);
    // Had the latch stayed set, this frame would have stepped towards the target, to 0.1255.
    EXPECT_EQ(frame.outputs[1], 0.125f);
    EXPECT_EQ(frame.outputs[4], 0.0f);
}

TEST(LfoNode, SanitisesItsRate) {
    struct Case {
        float rate;
        float stored;
    };
    // Rates are held to 0 to 40, and one that is not finite becomes 1. Infinity therefore gives 1
    // and not the upper limit.
    const Case cases[] = {{nan_f, 1.0f},
                          {100.0f, 40.0f},
                          {-3.0f, 0.0f},
                          {2.5f, 2.5f},
                          {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const m::LfoNode legacy(LfoShape::Sine, PhaseLawAccuracy::LegacyF32, 48000.0f, c.rate);
        // The legacy law shows its rate as the phase step per frame, the accurate law as the rate
        // itself.
        EXPECT_EQ(legacy.legacy()->increment, c.stored / 48000.0f);
        const m::LfoNode accurate(LfoShape::Sine, PhaseLawAccuracy::Accurate, 48000.0f, c.rate);
        EXPECT_EQ(accurate.accurate()->rate, c.stored);
    }
    // A sample rate that is not finite falls back to 8000.
    const m::LfoNode slow(LfoShape::Sine, PhaseLawAccuracy::LegacyF32, nan_f, 1.0f);
    EXPECT_EQ(slow.legacy()->sample_rate, 8000.0f);
}

TEST(LfoNode, RateZeroHoldsItsOutput) {
    for (const PhaseLawAccuracy law : {PhaseLawAccuracy::LegacyF32, PhaseLawAccuracy::Accurate}) {
        SCOPED_TRACE(static_cast<int>(law));
        m::LfoNode lfo(LfoShape::Sine, law, 48000.0f, 3.0f);
        // 1000 frames at 3 Hz reach phase 1000 × 3 / 48000 = 0.0625, where the sine is clearly
        // above 0, so holding can be told from silence or a return to phase 0.
        for (int i = 0; i < 1000; ++i) {
            (void)lfo.sample();
        }
        lfo.set_rate(0.0f);
        const float held = lfo.sample();
        EXPECT_GT(held, 0.0f);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(lfo.sample(), held);
        }
    }
}

TEST(LfoNode, TheAccurateLawIsBackAtPhaseZeroAfterOneSecondAt1Hz) {
    m::LfoNode lfo(LfoShape::Sine, PhaseLawAccuracy::Accurate, 48000.0f, 1.0f);
    EXPECT_EQ(lfo.sample(), 0.0f) << "phase 0 before the first advance";
    // sample() reads the phase and then advances it. The call above and these 47999 make 48000
    // advances, one full period.
    for (int i = 1; i < 48000; ++i) {
        (void)lfo.sample();
    }
    // Both parts must be exactly 0; a remainder in the low part would build up as drift over later
    // periods.
    EXPECT_EQ(lfo.accurate()->phase.high(), 0.0);
    EXPECT_EQ(lfo.accurate()->phase.low(), 0.0);
    EXPECT_EQ(lfo.sample(), 0.0f);
}

TEST(LfoNode, TheLegacyPhaseTakesOneOffOnceItReachesOne) {
    m::LfoNode lfo(LfoShape::Triangle, PhaseLawAccuracy::LegacyF32, 48000.0f, 1.0f);
    // A reference into the node's own state, so the values set here are the ones sample() uses.
    auto& legacy = std::get<m::LegacyLfo>(lfo.law());
    legacy.phase = 0.9999f;
    legacy.increment = 0.0002f;
    // The output belongs to the phase before the advance, about −0.9996. The advance then gives
    // 0.9999 + 0.0002 = 1.0001, and taking one off leaves 0.0001.
    EXPECT_FLOAT_EQ(lfo.sample(), 1.0f - 4.0f * (0.9999f - 0.5f));
    EXPECT_NEAR(legacy.phase, 0.0001f, 1e-6f);
    EXPECT_LT(legacy.phase, 1.0f);
}

TEST(AccurateLfo, RateZeroAtTheTopOfItsPeriodReadsJustBelowOne) {
    // A numerator at c = d (the period) reads as the largest phase below 1,
    // so the sine is just below 0 rather than 0.
    m::AccurateLfo lfo{synth_core::sync::ScaledPhaseAccumulator(48000.0), 0.0f, LfoShape::Sine};
    (void)lfo.phase.advance(-1e-12, 1.0);
    // The step of −1e-12 wraps to just under the period, but is less than half a unit in the last
    // place of 48000, so the high part reads as the full period. Dividing that by the period would
    // give phase 1.
    ASSERT_EQ(lfo.phase.high(), 48000.0);
    const float value = lfo.sample();
    // About −1e-15, hence the narrow bounds below.
    EXPECT_EQ(value, static_cast<float>(std::sin(2.0 * std::numbers::pi * below_one)));
    EXPECT_LT(value, 0.0f);
    EXPECT_GT(value, -1e-14f);
    lfo.shape = LfoShape::Triangle;
    // The rate is 0, so the earlier sample() has not moved the phase and the triangle is read at
    // the same point.
    EXPECT_EQ(lfo.sample(), static_cast<float>(1.0 - 4.0 * std::fabs(below_one - 0.5)));
}

TEST(LfoNode, RestartGoesBackToPhaseZero) {
    for (const PhaseLawAccuracy law : {PhaseLawAccuracy::LegacyF32, PhaseLawAccuracy::Accurate}) {
        SCOPED_TRACE(static_cast<int>(law));
        m::LfoNode lfo(LfoShape::Triangle, law, 48000.0f, 7.0f);
        // 777 frames at 7 Hz end near phase 0.113, where the triangle is about −0.55, so the −1
        // below can only come from the restart.
        for (int i = 0; i < 777; ++i) {
            (void)lfo.sample();
        }
        lfo.restart();
        EXPECT_EQ(lfo.sample(), -1.0f) << "the triangle at phase 0";
    }
}

} // namespace
} // namespace modular_slew_lfo_test
