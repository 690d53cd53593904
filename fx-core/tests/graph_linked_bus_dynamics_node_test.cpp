// The linked bus dynamics node: its compressor stage on the louder channel,
// switching it on and off, non-finite samples, and the peak guard after it.
#include <fx_core/graph/nodes/linked_bus_dynamics_node.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace graph_linked_bus_dynamics_node_test {
namespace {

using fx_core::LinkedBusDynamicsConfig;
using fx_core::LinkedBusDynamicsNode;
using fx_core::ParameterSlots;
using fx_core::StereoFrame;
using fx_core::StereoSample;

constexpr float rate = 48000.0F;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Compressor on, threshold -20, ratio 4, no knee, a near-instant attack and
// a slow release so that the reduction sits at the peaks' law; the ceiling
// out of the way.
LinkedBusDynamicsConfig peak_law() {
    // In order: enabled, then threshold, ratio, attack, release, knee and makeup, then the guard's
    // ceiling and release. Makeup is 0 dB, so the gain applied by the compressor is its reduction
    // alone; the test with the louder right channel relies on that.
    return {true, {-20.0F, 4.0F, 0.01F, 5000.0F, 0.0F, 0.0F}, 1.0F, 60.0F};
}

// The phase is computed in double and narrowed at the end, which keeps late samples accurate. At
// 48 kHz a 1000 Hz tone has 48 samples per cycle, so sample 12 lands on the peak and reaches the
// full amplitude.
float sine(int n, float amplitude, double hz = 1000.0) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * n / rate));
}

TEST(LinkedBusDynamics, AFullScaleSineSettlesAtMinus15Db) {
    LinkedBusDynamicsNode node(peak_law(), rate);
    float deepest = 0.0F;
    for (int n = 0; n < 96000; ++n) {
        (void)node.process_frame({sine(n, 1.0F), sine(n, 1.0F)});
        // Two seconds are run and the last 1000 frames, about 20 cycles, are measured. Reduction
        // is negative and drifts back toward zero between peaks, so the minimum picks out its
        // value at the peaks.
        if (n >= 95000) {
            deepest = std::min(deepest, node.compressor().reduction_db());
        }
    }
    // Over = 20 dB at the peaks; (1/4 - 1) x 20 = -15.
    EXPECT_NEAR(deepest, -15.0F, 0.01F);
    // This bound is one-sided on purpose: the envelope may approach the static law but must not
    // reduce by more than it.
    EXPECT_GE(deepest, -15.0F);
}

TEST(LinkedBusDynamics, AtTheThresholdAKneeOf6GivesNineTwelfthsOfTheSlope) {
    LinkedBusDynamicsConfig config = peak_law();
    config.compressor.knee_db = 6.0F;
    LinkedBusDynamicsNode node(config, rate);
    // An amplitude of 0.1 is -20 dBFS, exactly the threshold. The right channel gets the opposite
    // sign, so the expected value also requires the level to be taken from magnitudes. The result
    // is -0.75 x 9/12 = -0.5625 dB.
    const float at_threshold = std::pow(10.0F, -1.0F);
    for (int n = 0; n < 4800; ++n) {
        (void)node.process_frame({at_threshold, -at_threshold});
    }
    EXPECT_NEAR(node.compressor().reduction_db(), (0.25F - 1.0F) * 9.0F / 12.0F, 1e-5F);
}

TEST(LinkedBusDynamics, ALouderRightChannelReducesBothEqually) {
    LinkedBusDynamicsNode node(peak_law(), rate);
    for (int n = 0; n < 48000; ++n) {
        const StereoFrame in{sine(n, 0.1F), sine(n, 0.9F, 300.0)};
        const StereoSample out = node.process_frame(in);
        // The reduction is read after process_frame because it already includes the current frame.
        // Reading it before the call would give the gain of the previous frame and break the exact
        // comparisons below.
        const float gain = std::pow(10.0F, node.compressor().reduction_db() / 20.0F);
        // The product is formed in float and then widened, as the equality is exact. It also
        // requires the peak guard to leave the signal alone, which holds since both outputs stay
        // under the ceiling of 1.0.
        ASSERT_EQ(out.left, static_cast<double>(in.left * gain)) << n;
        ASSERT_EQ(out.right, static_cast<double>(in.right * gain)) << n;
    }
    // The quiet left channel (-20 dBFS peaks) alone would not be reduced.
    EXPECT_LT(node.compressor().reduction_db(), -10.0F);
}

TEST(LinkedBusDynamics, OffAndOnAgainStartsFromZero) {
    LinkedBusDynamicsNode node(peak_law(), rate);
    for (int n = 0; n < 4800; ++n) {
        (void)node.process_frame({1.0F, 1.0F});
    }
    // The law gives -15 dB for a constant full-scale input, so this makes sure there is a real
    // envelope to keep or to lose in the steps that follow.
    ASSERT_LT(node.compressor().reduction_db(), -14.0F);
    // A change of settings keeps the envelope.
    LinkedBusDynamicsConfig changed = peak_law();
    changed.compressor.threshold_db = -10.0F;
    const float before = node.compressor().reduction_db();
    node.configure(changed);
    EXPECT_EQ(node.compressor().reduction_db(), before);
    LinkedBusDynamicsConfig off = changed;
    off.enabled = false;
    node.configure(off);
    EXPECT_FALSE(node.enabled());
    // Switching on again has to start with no reduction, even though the settings are the same as
    // before the node was switched off. The new threshold of -10 must still arrive.
    node.configure(changed);
    ASSERT_TRUE(node.enabled());
    EXPECT_EQ(node.compressor().reduction_db(), 0.0F);
    EXPECT_EQ(node.compressor().settings().threshold_db, -10.0F);
}

// Two nodes run side by side, one fed NaN and one fed zero on the left. Matching right outputs and
// matching reductions show that the NaN reached neither the shared level detection nor the
// envelope.
TEST(LinkedBusDynamics, ANaNChannelCountsAsSilence) {
    LinkedBusDynamicsNode with_nan(peak_law(), rate);
    LinkedBusDynamicsNode with_zero(peak_law(), rate);
    for (int n = 0; n < 2400; ++n) {
        const float right = sine(n, 0.7F);
        const StereoSample a = with_nan.process_frame({nan, right});
        const StereoSample b = with_zero.process_frame({0.0F, right});
        ASSERT_EQ(a.left, 0.0) << n;
        ASSERT_EQ(a.right, b.right) << n;
    }
    EXPECT_EQ(with_nan.compressor().reduction_db(), with_zero.compressor().reduction_db());
}

TEST(LinkedBusDynamics, DisabledOnlyThePeakGuardRuns) {
    // The nine values: off, the compressor settings, ceiling 0.5, 60 ms.
    const std::array<double, 9> values{0.0, -60.0, 20.0, 0.01, 100.0, 0.0, 12.0, 0.5, 60.0};
    LinkedBusDynamicsNode node = LinkedBusDynamicsNode::from_values(values, rate);
    EXPECT_FALSE(node.enabled());
    EXPECT_EQ(node.guard().ceiling(), 0.5F);
    // Both samples are under the ceiling of 0.5 and must come out bit for bit, which also shows
    // that the disabled compressor adds no gain despite its 12 dB makeup setting.
    const StereoSample quiet = node.process_frame({0.3F, -0.2F});
    EXPECT_EQ(quiet.left, 0.3F);
    EXPECT_EQ(quiet.right, -0.2F);
    // The limit applies to the very frame that exceeds it: 0.9 comes out as 0.5 at once.
    const StereoSample loud = node.process_frame({0.9F, 0.0F});
    EXPECT_FLOAT_EQ(static_cast<float>(loud.left), 0.5F);
    // Turning it on through the slots builds the compressor.
    ParameterSlots slots;
    std::copy(values.begin(), values.end(), slots.values.begin());
    // Slot 0 is the on switch, and the other eight keep the values the node was built with. The
    // count says how many slots are filled.
    slots.values[0] = 1.0;
    slots.count = 9;
    node.set_parameters(slots);
    EXPECT_TRUE(node.enabled());
    EXPECT_EQ(node.compressor().settings().ratio, 20.0F);
    // 12 dB of makeup is a factor of 10^(12/20) = 10^0.6, about 3.98.
    EXPECT_FLOAT_EQ(node.compressor().makeup_gain(), std::pow(10.0F, 0.6F));
    node.reset();
    // The loud frame had pulled the guard's gain below 1, so a value of exactly 1 shows that reset
    // clears the guard as well.
    EXPECT_EQ(node.guard().gain(), 1.0);
    EXPECT_TRUE(node.is_silent());
}

// A rate outside the range moves to the nearer end, while NaN, which has no nearer end, becomes
// 48000. The last check reads the rate from the compressor, which has to receive the held value
// and not the one passed in.
TEST(LinkedBusDynamics, TheRateIsHeldTo1000To768000) {
    EXPECT_EQ(LinkedBusDynamicsNode(peak_law(), 500.0F).sample_rate(), 1000.0F);
    EXPECT_EQ(LinkedBusDynamicsNode(peak_law(), 1e6F).sample_rate(), 768000.0F);
    EXPECT_EQ(LinkedBusDynamicsNode(peak_law(), nan).sample_rate(), 48000.0F);
    EXPECT_EQ(LinkedBusDynamicsNode(peak_law(), 1e6F).compressor().sample_rate(), 768000.0F);
}

} // namespace
} // namespace graph_linked_bus_dynamics_node_test
