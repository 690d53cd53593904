// The stereo width node: the neutral fast path, width, the monitors, the
// bass mono crossfade and its states, the side shelf and its clamp.
#include <fx_core/graph/nodes/stereo_width_node.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace graph_stereo_width_node_test {
namespace {

using fx_core::StereoWidthNode;

// The rate used unless a case brings its own; the 384-frame ramp lasts 8 ms at it.
constexpr float rate = 48000.0F;

// Indices into Values in the order of the node's parameters, so a reordering there has to be
// repeated here. The enum is unscoped so that a Slot can index the array without a cast.
enum Slot : std::size_t { Width = 0, BassHz, BassSlope, MidTrim, ShelfHz, ShelfDb, Monitor, Trim };
using Values = std::array<double, StereoWidthNode::parameter_count>;
// The neutral setting: width 1, a shelf at 3500 Hz with 0 dB of gain, and bass mono, trims and
// monitor at 0. Monitor 0 is the stereo output, 1 the mid and 2 the side.
constexpr Values defaults{1, 0, 0, 0, 3500, 0, 0, 0};

// Starts from the defaults and overwrites the slots named; a slot named twice keeps the later
// value. It uses no heap memory, which the allocation test at the end relies on.
Values with(std::initializer_list<std::pair<Slot, double>> changes) {
    Values v = defaults;
    for (const auto& [slot, value] : changes) {
        v[slot] = value;
    }
    return v;
}

float sine(int n, double hz) {
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * n / rate));
}

TEST(StereoWidth, TheDefaultsPassAFrameUnchanged) {
    StereoWidthNode node(rate, defaults);
    const auto out = node.process(0.5F, -0.25F);
    EXPECT_EQ(out[0], 0.5F);
    EXPECT_EQ(out[1], -0.25F);
    EXPECT_TRUE(node.is_silent());
}

TEST(StereoWidth, WidthAndMonitorsAsMidAndSide) {
    // (L, R) = (0.5, -0.25): m = 0.125, s = 0.375.
    struct Case {
        const char* name;
        Values values;
        float left;
        float right;
    };
    // Width 2 by numbers: the side becomes 0.75, so left is 0.125 + 0.75 = 0.875 and right is
    // 0.125 - 0.75 = -0.625. In the last row the trims of +6 and -6 dB cancel, which leaves the
    // plain mid.
    const Case cases[] = {
        {"width 0 is mono", with({{Width, 0.0}}), 0.125F, 0.125F},
        {"width 2 doubles the side", with({{Width, 2.0}}), 0.875F, -0.625F},
        {"the mid monitor", with({{Monitor, 1.0}}), 0.125F, 0.125F},
        {"the side monitor", with({{Monitor, 2.0}}), 0.375F, 0.375F},
        {"the mid monitor after a +6 dB mid trim and a -6 dB output trim",
         with({{Monitor, 1.0}, {MidTrim, 6.0}, {Trim, -6.0}}), 0.125F, 0.125F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoWidthNode node(rate, c.values);
        const auto out = node.process(0.5F, -0.25F);
        EXPECT_FLOAT_EQ(out[0], c.left);
        EXPECT_FLOAT_EQ(out[1], c.right);
    }
}

TEST(StereoWidth, BassMonoCrossfadesOver384FramesAndClearsItsStatesWhenOff) {
    StereoWidthNode node(rate, defaults);
    ASSERT_EQ(node.ramp_frames(), 384U);
    node.set_parameters(with({{BassHz, 120.0}}));
    // n counts from 1 because the amount is read after frame n: after frame 96 it is 96 / 384 =
    // 0.25.
    for (int n = 1; n <= 384; ++n) {
        (void)node.process(sine(n, 80.0), -sine(n, 80.0));
        if (n < 384) {
            ASSERT_LT(node.bass_amount(), 1.0) << n;
            ASSERT_NEAR(node.bass_amount(), n / 384.0, 1e-12) << n;
        }
    }
    // Exactly 1.0: the last frame must land on the end value itself, not on a running sum close to
    // it.
    EXPECT_EQ(node.bass_amount(), 1.0);
    for (int n = 0; n < 4800; ++n) {
        (void)node.process(sine(n, 80.0), -sine(n, 80.0));
    }
    // There has to be state to clear, or the is_clear checks at the end would say nothing.
    EXPECT_FALSE(node.section(0).is_clear());
    node.set_parameters(defaults);
    for (int n = 1; n <= 384; ++n) {
        (void)node.process(sine(n, 80.0), -sine(n, 80.0));
        // Silence must come at frame 384 and not one frame sooner, though the input is still
        // sounding: it speaks of the states held, not of the signal passing through.
        ASSERT_EQ(n == 384, node.is_silent()) << n;
    }
    EXPECT_EQ(node.bass_amount(), 0.0);
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_TRUE(node.section(s).is_clear()) << s;
    }
}

TEST(StereoWidth, BassMonoRemovesTheLowSide) {
    // A side signal an octave below the cutoff is cut by the second-order
    // high-pass, and more by the fourth-order one; far above it passes.
    struct Case {
        const char* name;
        double slope;
        double hz;
        double low;
        double high;
    };
    // At 60 Hz against a 120 Hz cutoff the ratio is 0.5, so the gain is near 0.5^2 = 0.25 for the
    // second order and 0.5^4 = 0.0625 for the fourth; the bounds bracket these.
    const Case cases[] = {
        {"second order at 60 Hz", 0.0, 60.0, 0.2, 0.3},
        {"fourth order at 60 Hz", 1.0, 60.0, 0.05, 0.08},
        {"second order at 2 kHz", 0.0, 2000.0, 0.99, 1.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoWidthNode node(rate, with({{BassHz, 120.0}, {BassSlope, c.slope}}));
        double peak = 0.0;
        for (int n = 0; n < 48000; ++n) {
            // Left and right are opposite, so the mid is 0 and out[0] is the filtered side alone.
            const auto out = node.process(sine(n, c.hz), -sine(n, c.hz));
            // The first half second is left out, so that the filter's start-up transient does not
            // count as the peak.
            if (n >= 24000) {
                peak = std::max(peak, std::fabs(static_cast<double>(out[0])));
            }
        }
        EXPECT_GT(peak, c.low);
        EXPECT_LT(peak, c.high);
    }
}

TEST(StereoWidth, TheSideShelf) {
    // A 0 dB shelf is skipped (the fast path holds); +12 dB raises the side
    // by A^2 = 10^(12/20), exactly so at the Nyquist rate.
    StereoWidthNode flat(rate, with({{ShelfHz, 2000.0}}));
    // The amplitude A is 10^(dB/40), so 0 dB gives exactly 1.
    EXPECT_EQ(flat.shelf_amplitude(), 1.0);
    EXPECT_EQ(flat.process(0.5F, -0.25F)[0], 0.5F);
    EXPECT_TRUE(flat.is_silent());

    StereoWidthNode bright(rate, with({{ShelfDb, 12.0}}));
    float out = 0.0F;
    for (int n = 0; n < 9600; ++n) {
        // A sign that flips each frame is a 24 kHz tone, the highest this rate can carry, and x
        // against -x puts all of it in the side.
        const float x = (n % 2 == 0) ? 0.1F : -0.1F;
        out = bright.process(x, -x)[0];
    }
    // The ratio is about 3.981. The loop ends on an odd frame, where the input is -0.1, hence the
    // absolute value.
    EXPECT_NEAR(std::fabs(out) / 0.1F, std::pow(10.0, 12.0 / 20.0), 1e-5);
    // Far below the shelf the side is left alone.
    StereoWidthNode dull(rate, with({{ShelfDb, 12.0}}));
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const auto o = dull.process(0.1F * sine(n, 50.0), -0.1F * sine(n, 50.0));
        if (n > 24000) {
            peak = std::max(peak, std::fabs(static_cast<double>(o[0])));
        }
    }
    EXPECT_NEAR(peak / 0.1, 1.0, 0.01);
    // Set back to 0 dB its states are cleared at once.
    bright.set_parameters(with({{ShelfDb, 0.0}}));
    // No frame runs in between, so unlike bass mono the shelf has no ramp to finish before it
    // counts as silent.
    EXPECT_TRUE(bright.is_silent());
}

TEST(StereoWidth, TheShelfFrequencyIsHeldBelowTheRate) {
    struct Case {
        float rate;
        double hz;
    };
    // The expected values fit the lower of 12 kHz and 0.45 times the rate: 0.45 x 8000 = 3600 Hz,
    // while 0.45 x 44100 = 19845 Hz leaves the 12 kHz limit in force.
    for (const Case c : {Case{44100.0F, 12000.0}, Case{8000.0F, 3600.0}, Case{96000.0F, 12000.0}}) {
        SCOPED_TRACE(c.rate);
        const StereoWidthNode node(c.rate, with({{ShelfHz, 20000.0}}));
        EXPECT_EQ(node.settings().side_shelf_hz, c.hz);
    }
    EXPECT_EQ(StereoWidthNode(rate, with({{ShelfHz, 100.0}})).settings().side_shelf_hz, 500.0);
}

TEST(StereoWidth, ValuesAreSanitised) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN falls back to the slot's default, 1e-7 Hz and 1e-10 dB become 0, a slope of 0.5 counts
    // as 1, a monitor of 1.5 counts as 2, and 20 and -40 dB are held to 12 and -24.
    const StereoWidthNode node(rate, Values{nan, 1e-7, 0.5, 1e-10, nan, 20.0, 1.5, -40.0});
    const auto& s = node.settings();
    EXPECT_EQ(s.width, 1.0);
    EXPECT_EQ(s.bass_cutoff_hz, 0.0);
    EXPECT_EQ(s.bass_slope, 1.0);
    EXPECT_EQ(s.mid_trim_db, 0.0);
    EXPECT_EQ(s.side_shelf_hz, 3500.0);
    EXPECT_EQ(s.side_shelf_db, 12.0);
    // The monitor is kept as weights rather than as a number, which is what lets one monitor fade
    // into another.
    EXPECT_EQ(s.stereo_weight, 0.0);
    EXPECT_EQ(s.side_listen_weight, 1.0);
    EXPECT_EQ(s.output_trim_db, -24.0);
    // A short list leaves the rest at their defaults.
    const std::vector<double> two{0.5, 0.1};
    const StereoWidthNode short_list(rate, two);
    EXPECT_EQ(short_list.settings().width, 0.5);
    // 0.1 Hz is not taken as off, as 1e-7 was above, but raised to 0.25 Hz.
    EXPECT_EQ(short_list.settings().bass_cutoff_hz, 0.25);
    EXPECT_EQ(short_list.settings().side_shelf_hz, 3500.0);
    EXPECT_EQ(short_list.settings().stereo_weight, 1.0);
}

TEST(StereoWidth, AMonitorChangeCrossfadesAndASlopeChangeToo) {
    StereoWidthNode node(rate, with({{BassHz, 120.0}}));
    EXPECT_EQ(node.bass_amount(), 1.0); // no ramp runs after construction
    node.set_parameters(with({{BassHz, 120.0}, {BassSlope, 1.0}, {Monitor, 2.0}}));
    // 192 frames are half of the 384-frame ramp, so the slope amount reads 0.5 after them.
    for (int n = 0; n < 192; ++n) {
        (void)node.process(0.5F, -0.25F);
    }
    EXPECT_NEAR(node.slope_amount(), 0.5, 1e-12);
    for (int n = 0; n < 192; ++n) {
        (void)node.process(0.5F, -0.25F);
    }
    EXPECT_EQ(node.slope_amount(), 1.0);
    node.reset();
    // Bass mono is still on here, so the silence comes from cleared states and not from neutral
    // settings.
    EXPECT_TRUE(node.is_silent());
}

TEST(StereoWidth, FramesAndChangesNeverAllocate) {
    StereoWidthNode node(rate, defaults);
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            // The change falls in the middle of the counted run and switches on bass mono, shelf
            // and mid monitor together, so their processing is counted along with the change
            // itself.
            if (n == 100) {
                node.set_parameters(with({{BassHz, 150.0}, {ShelfDb, -6.0}, {Monitor, 1.0}}));
            }
            const auto out = node.process(sine(n, 440.0), 0.3F * sine(n, 90.0));
            sink += out[0] + out[1];
        }
        node.reset();
    });
    EXPECT_EQ(allocations, 0U);
    // A NaN in one output would stay in the sum, so a single check at the end covers the run.
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace graph_stereo_width_node_test
