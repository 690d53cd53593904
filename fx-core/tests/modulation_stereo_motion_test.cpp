// Stereo motion: the tremolo's and the auto-pan's gain laws, the LFO's
// symmetry and tempo sync, and the mix.
#include <fx_core/modulation/stereo_motion.hpp>

#include <fx_core/modulation/warped_lfo.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace modulation_stereo_motion_test {
namespace {

using fx_core::MotionMode;
using fx_core::StereoMotion;
using Values = std::array<double, 7>;

constexpr float rate = 48000.0F;

// Fourth depends on the mode: for the tremolo it is the right channel's offset in degrees, for the
// auto-pan the balance from -1 (left) to 1 (right). The cycle in beats is at index 6, which has no
// name here.
enum Slot : std::size_t { Rate = 0, Depth = 1, Shape = 2, Symmetry = 3, Fourth = 4, Mix = 5 };

// Rate 1 Hz (a cycle of 48000 frames), depth 1, cosine, symmetric, no
// offset, fully wet, free rate.
constexpr Values plain{1.0, 1.0, 0.0, 0.5, 0.0, 1.0, 0.0};

// Starts from plain each time, so a test names only what differs from it.
Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(plain, changes);
}

// The gains a unit input gets over one second.
std::vector<std::array<float, 2>> gains(MotionMode mode, const Values& values,
                                        double tempo = 120.0) {
    // A new motion starts at phase 0, so entry n is the gain at n / 48000 of a second, and with
    // the plain rate the vector holds exactly one cycle.
    StereoMotion motion(mode, rate, values);
    std::vector<std::array<float, 2>> out;
    for (int n = 0; n < 48000; ++n) {
        out.push_back(motion.process_frame(1.0F, 1.0F, tempo));
    }
    return out;
}

TEST(StereoMotion, FullDepthTremoloFollowsTheRaisedCosine) {
    const auto g = gains(MotionMode::Tremolo, plain);
    // 997 shares no factor with 48000, so the 49 frames checked don't keep landing on the same
    // simple fractions of the cycle.
    for (int n = 0; n < 48000; n += 997) {
        SCOPED_TRACE(n);
        const double m = n / 48000.0;
        const double expected = (1.0 + std::cos(2.0 * std::numbers::pi * m)) / 2.0;
        EXPECT_NEAR(g[n][0], expected, 1e-6);
        // With no offset both channels take the same gain, so the equality is exact.
        EXPECT_EQ(g[n][0], g[n][1]);
    }
    EXPECT_EQ(g[0][0], 1.0F);
    EXPECT_NEAR(g[24000][0], 0.0F, 1e-9F);
}

TEST(StereoMotion, AHalfTurnOffsetPutsTheRightMinimumOnTheLeftMaximum) {
    const auto g = gains(MotionMode::Tremolo, with({{Fourth, 180.0}}));
    EXPECT_EQ(g[0][0], 1.0F);
    EXPECT_NEAR(g[0][1], 0.0F, 1e-9F);
    EXPECT_NEAR(g[24000][0], 0.0F, 1e-9F);
    EXPECT_NEAR(g[24000][1], 1.0F, 1e-9F);
    // Partial depth keeps the gain within 1 - depth ..= 1.
    for (const auto& frame : gains(MotionMode::Tremolo, with({{Depth, 0.4}}))) {
        // Depth 0.4 puts the floor at 1 - 0.4 = 0.6. Only the floor gets a rounding margin; the
        // gain may not pass 1 at all.
        ASSERT_GE(frame[0], 0.6F - 1e-6F);
        ASSERT_LE(frame[0], 1.0F);
    }
}

TEST(StereoMotion, AutoPanUsesTheEqualPowerLaw) {
    struct Case {
        const char* name;
        double balance;
        double depth;
        std::array<float, 2> gains;
    };
    // At the ends one side is silent and the other gets sqrt 2; at the centre both get 1. The
    // squares add up to 2 in each case. In the last row the LFO stands at its extreme in the first
    // frame, yet the position is held at the right end.
    const Case cases[] = {
        {"fully right", 1.0, 0.0, {0.0F, std::numbers::sqrt2_v<float>}},
        {"fully left", -1.0, 0.0, {std::numbers::sqrt2_v<float>, 0.0F}},
        {"centre", 0.0, 0.0, {1.0F, 1.0F}},
        {"right with full depth stays right", 1.0, 1.0, {0.0F, std::numbers::sqrt2_v<float>}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoMotion pan(MotionMode::AutoPan, rate, with({{Fourth, c.balance}, {Depth, c.depth}}));
        const auto out = pan.process_frame(1.0F, 1.0F, 120.0);
        EXPECT_EQ(out, c.gains);
    }
    // Swept through the cycle, the two gains keep their power.
    for (const auto& frame : gains(MotionMode::AutoPan, with({{Depth, 0.8}}))) {
        ASSERT_NEAR(frame[0] * frame[0] + frame[1] * frame[1], 2.0F, 1e-5F);
    }
}

TEST(StereoMotion, CycleInBeatsFollowsTheTempoWithinItsLimits) {
    struct Case {
        double beats;
        double tempo;
        double hz;
    };
    // The rate is tempo / 60 / beats: 2 beats at 120 is 1 Hz. 2 beats at tempo 1 would be 0.0083
    // Hz and is raised to 0.02; 0.0625 beats at 3000 would be 800 Hz and is cut to 30. With 0
    // beats the free rate of 1 Hz holds.
    const Case cases[] = {
        {2.0, 120.0, 1.0},      {2.0, 1.0, 0.02}, {1.0, 240.0, 4.0},
        {0.0625, 3000.0, 30.0}, {0.0, 90.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        SCOPED_TRACE(c.tempo);
        StereoMotion motion(MotionMode::Tremolo, rate, with({{6, c.beats}}));
        EXPECT_EQ(motion.rate_hz(c.tempo), c.hz);
        (void)motion.process_frame(0.0F, 0.0F, c.tempo);
        // The phase starts at 0, so after a single frame it equals one frame's step, which shows
        // that process_frame uses the tempo it is passed.
        EXPECT_NEAR(motion.phase(), c.hz / 48000.0, 1e-15);
    }
}

TEST(StereoMotion, SymmetryPutsTheFallInItsShareOfThePeriod) {
    const auto g = gains(MotionMode::Tremolo, with({{Symmetry, 0.1}}));
    // Full to nothing in the first 10 % (4800 frames), back in the other 90 %.
    EXPECT_NEAR(g[4800][0], 0.0F, 1e-9F);
    // Halfway through either part the cosine crosses 0 and the gain is 0.5: frame 2400 in the fall
    // of 4800, and 21600 frames into the rise of 43200.
    EXPECT_NEAR(g[2400][0], 0.5F, 1e-6F);
    EXPECT_NEAR(g[4800 + 21600][0], 0.5F, 1e-6F);
    // Frame 4800 closes the fall and 4801 opens the rise. Equal neighbours are allowed, because
    // near the extremes the float gain may not change from one frame to the next.
    for (int n = 1; n <= 4800; ++n) {
        ASSERT_LE(g[n][0], g[n - 1][0]);
    }
    for (int n = 4801; n < 48000; ++n) {
        ASSERT_GE(g[n][0], g[n - 1][0]);
    }
}

TEST(StereoMotion, TheShapeFlattensTheTopsAndKeepsTheExtremes) {
    EXPECT_EQ(fx_core::shaped_lfo(0.0, 0.5, 1.0), 1.0);
    EXPECT_EQ(fx_core::shaped_lfo(0.5, 0.5, 1.0), -1.0);
    // At a quarter of the cycle the cosine is 0 for both.
    EXPECT_NEAR(fx_core::shaped_lfo(0.25, 0.5, 1.0), 0.0, 1e-15);
    // In between the square-ish form stays nearer the extremes.
    const double c = std::cos(2.0 * std::numbers::pi * 0.1);
    // The arguments are position in the cycle, symmetry and shape. Here c is about 0.809, which
    // gives 5.663 / 5.854, about 0.967; at c = 1 the same formula gives 7 / 7 = 1, so the top
    // stays in place.
    EXPECT_NEAR(fx_core::shaped_lfo(0.1, 0.5, 1.0), 7.0 * c / (6.0 * c + 1.0), 1e-15);
    EXPECT_GT(fx_core::shaped_lfo(0.1, 0.5, 1.0), c);
}

TEST(StereoMotion, MixZeroReturnsTheInputAndNothingAllocates) {
    for (const MotionMode mode : {MotionMode::Tremolo, MotionMode::AutoPan}) {
        // 0.7 is a slight offset for the tremolo and a strong balance for the auto-pan. Either
        // would alter the output, so the exact input can only come from the mix of 0.
        StereoMotion motion(mode, rate, with({{Mix, 0.0}, {Fourth, 0.7}}));
        const auto allocations = base_core::testing::allocations_in([&] {
            for (int n = 0; n < 4800; ++n) {
                const float x = std::sin(0.01F * static_cast<float>(n));
                const auto out = motion.process_frame(x, -0.5F * x, 120.0);
                // A failed ASSERT in here leaves only the lambda; the checks after it still run.
                ASSERT_EQ(out[0], x);
                ASSERT_EQ(out[1], -0.5F * x);
            }
            // The parameter change and the reset are inside the counted block, so they must not
            // allocate either. The reset also takes the phase back to 0 for the check below.
            motion.set_parameters(plain);
            motion.reset();
        });
        EXPECT_EQ(allocations, 0U);
        EXPECT_EQ(motion.phase(), 0.0);
        EXPECT_TRUE(motion.is_silent());
    }
}

} // namespace
} // namespace modulation_stereo_motion_test
