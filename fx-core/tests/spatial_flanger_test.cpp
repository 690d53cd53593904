// The flanger: its sweep's limits, its feedback path, polarity and mix.
#include <fx_core/history/delay_line_plan.hpp>
#include <fx_core/spatial/delay_time.hpp>
#include <fx_core/spatial/flanger.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace spatial_flanger_test {
namespace {

using fx_core::Flanger;
using fx_core::HistoryBuffer;

// The 8 values in descriptor order.
struct Settings {
    double rate = 0.24;
    double base_ms = 3.8;
    double depth_ms = 2.9;
    double feedback = 0.0;
    double damping = 7000.0;
    double phase = 90.0;
    double invert = 0.0;
    // Fully wet, and with feedback at 0 by default, the output is the delayed input alone, so a
    // test can read delay or polarity straight from it.
    double mix = 1.0;

    [[nodiscard]] std::array<double, 8> values() const {
        // The order here is the contract with the flanger, which receives a bare array; the
        // fields' names don't reach it.
        return {rate, base_ms, depth_ms, feedback, damping, phase, invert, mix};
    }
};

Flanger flanger_at(float rate, const Settings& settings) {
    // The lines are sized by the flanger's own capacity at this rate and not by the settings, so
    // base and depth can vary without a change here.
    const auto plan =
        fx_core::DelayLinePlan::stereo(Flanger::line_capacity_ms, Flanger::line_capacity_ms, rate);
    const auto values = settings.values();
    return Flanger(HistoryBuffer(plan->lengths()[0]), HistoryBuffer(plan->lengths()[1]), rate,
                   values);
}

TEST(Flanger, TheSweepNeverReadsCloserThanTwoFrames) {
    // Base 0.4 ms at 8 kHz is 3.2 frames: the excursion is held to 1.2
    // frames. With a ramp in (feedback 0) the wet sample is n - delay, so
    // the delay the sweep reads at shows in the output.
    Settings s;
    s.rate = 8.0; // a cycle every 1000 frames
    s.base_ms = 0.4;
    s.depth_ms = 8.0;
    Flanger flanger = flanger_at(8000.0F, s);
    EXPECT_NEAR(flanger.base_frames(), 3.2, 1e-12);
    EXPECT_NEAR(flanger.excursion_frames(), 1.2, 1e-12);
    double shortest = 1e9;
    double longest = 0.0;
    // 3000 frames are three full cycles of the sweep, so both of its extremes are reached.
    for (int n = 0; n < 3000; ++n) {
        const auto x = static_cast<float>(n);
        const auto [l, r] = flanger.process(x, x);
        // The first frames are left out because the lines still hold zeros within the sweep's
        // reach of up to 4.4 frames and its neighbouring samples, so n minus the output is not yet
        // a delay.
        if (n >= 8) {
            for (const float wet : {l, r}) {
                const double delay = static_cast<double>(n) - wet;
                shortest = std::min(shortest, delay);
                longest = std::max(longest, delay);
            }
        }
    }
    // The limits are 3.2 - 1.2 and 3.2 + 1.2 frames. The tolerance covers the ramp's own rounding:
    // floats near 3000 lie about 0.00024 apart.
    EXPECT_NEAR(shortest, 2.0, 1e-3);
    EXPECT_NEAR(longest, 4.4, 1e-3);
}

TEST(Flanger, MixZeroIsExact) {
    Settings s;
    s.mix = 0.0;
    // Strong feedback keeps the wet path busy, so any trace of it in the output would break the
    // equality below.
    s.feedback = 0.9;
    Flanger flanger = flanger_at(48000.0F, s);
    for (int n = 0; n < 5000; ++n) {
        const float l = std::sin(0.05F * static_cast<float>(n));
        const float r = 0.2F;
        const auto [out_l, out_r] = flanger.process(l, r);
        ASSERT_EQ(out_l, l);
        ASSERT_EQ(out_r, r);
    }
    // The line is still written while the mix is 0, so turning the mix up later finds real history
    // in it.
    EXPECT_GT(flanger.line(1).nonzero_count(), 0U);
}

TEST(Flanger, InvertFlipsTheWetPolarity) {
    Settings s;
    Flanger plain = flanger_at(48000.0F, s);
    s.invert = 1.0;
    Flanger inverted = flanger_at(48000.0F, s);
    for (int n = 0; n < 2000; ++n) {
        const float x = std::sin(0.013F * static_cast<float>(n));
        const auto a = plain.process(x, -x);
        const auto b = inverted.process(x, -x);
        // Both flangers start from the same state with the same sweep and run in step, so the
        // samples can be compared as exact opposites. This needs the mix at 1, since a dry part
        // would keep its sign.
        ASSERT_EQ(a[0], -b[0]) << n;
        ASSERT_EQ(a[1], -b[1]) << n;
    }
}

TEST(Flanger, FeedbackRecirculatesThroughTheLowpassAndDiesAway) {
    Settings s;
    s.rate = 0.02;
    // Without depth the delay stays at a whole 48 frames, so the impulse returns as one sample of
    // exactly 1 instead of being spread by interpolation.
    s.depth_ms = 0.0;
    s.base_ms = 1.0; // 48 frames
    s.feedback = 0.8;
    Flanger flanger = flanger_at(48000.0F, s);
    EXPECT_EQ(flanger.damping_coefficient(), fx_core::exact_cutoff_coefficient(7000.0F, 48000.0F));
    std::vector<float> out;
    for (int n = 0; n < 200; ++n) {
        out.push_back(flanger.process(n == 0 ? 1.0F : 0.0F, 0.0F)[0]);
    }
    EXPECT_EQ(out[48], 1.0F);
    // The second pass is 0.8 x the low-passed first one, 48 frames later.
    double second = 0.0;
    // The low-pass smears the second pass over several frames but has unit gain at 0 Hz, so its
    // sum stays 0.8. The range takes in its start at frame 96 and stops before the third pass at
    // 144.
    for (int n = 90; n < 140; ++n) {
        second += out[static_cast<std::size_t>(n)];
    }
    EXPECT_NEAR(second, 0.8, 0.01);
    int frames = 0;
    while (!flanger.is_silent() && frames < 480000) {
        (void)flanger.process(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(flanger.is_silent());
    flanger.reset();
    EXPECT_TRUE(flanger.is_silent());
}

TEST(Flanger, FramesNeverAllocate) {
    Settings s;
    s.feedback = -0.7;
    Flanger flanger = flanger_at(48000.0F, s);
    float sink = 0.0F;
    // The flanger is built outside the counted block because its lines need memory. Inside are the
    // calls made while running: process, an update halfway and a reset.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4000; ++n) {
            if (n == 2000) {
                s.damping = 3000.0;
                s.phase = 30.0;
                flanger.update(s.values());
            }
            const auto [l, r] = flanger.process(std::sin(0.02F * static_cast<float>(n)), 0.3F);
            // Using the output keeps the calls from being optimised away and gives the finite
            // check below something to test.
            sink += l - r;
        }
        flanger.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace spatial_flanger_test
