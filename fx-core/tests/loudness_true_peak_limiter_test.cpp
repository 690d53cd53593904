// The true-peak limiter: its 384-frame delay, the ceiling gain, the hold in
// blocks, the transient link, the oversampled peak of a hot sine, the
// sanitised settings and the reset.
#include <fx_core/loudness/true_peak_limiter.hpp>

#include "value_changes.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace loudness_true_peak_limiter_test {
namespace {

using fx_core::LimiterSettings;
using fx_core::TruePeakLimiter;

// sine() has the same 48000 written into it, and the 75-block hold below is worked out at this
// rate, so the three change together.
constexpr float rate = 48000.0F;

// In the limiter's order: trim, ceiling, release, hold, program release,
// transient link, release link, contour.
using Values = std::array<float, TruePeakLimiter::parameter_count>;
constexpr Values defaults{0.0F, -1.0F, 75.0F, 0.0F, 0.35F, 1.0F, 1.0F, 0.65F};

// Plain enumerators, so that they convert to the index type with() takes. Their order has to be
// that of Values, or a test would change another setting than the one it names.
enum Slot : std::size_t {
    Trim = 0,
    Ceiling,
    Release,
    Hold,
    Program,
    TransientLink,
    ReleaseLink,
    Contour
};

Values with(std::initializer_list<std::pair<std::size_t, float>> changes) {
    return fx_core::testing::with_changes(defaults, changes);
}

double sine(int n, double hz, double amplitude) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0);
}

// The peak of `y` oversampled four times by a Blackman-windowed sinc of 64
// taps a side, in dB.
double oversampled_peak_db(const std::vector<double>& y) {
    constexpr int half = 64;
    double peak = 0.0;
    // The sum reaches 63 samples back and 64 ahead, so both ends are left out. With 128 samples or
    // fewer the loop does not run and the result is minus infinity.
    for (std::size_t n = half; n + half < y.size(); ++n) {
        for (int phase = 0; phase < 4; ++phase) {
            const double t = phase / 4.0;
            double sum = 0.0;
            for (int j = -half + 1; j <= half; ++j) {
                const double a = j - t;
                // At phase 0 and j = 0 the quotient would be 0 / 0; its limit there is 1.
                const double sinc =
                    a == 0.0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
                // u runs from just above 0 to 1 across the taps. The window is 0.42 + 0.5 + 0.08 =
                // 1 at a = 0 and falls to 0 at the ends.
                const double u = (a + half) / (2.0 * half);
                const double window = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * u) +
                                      0.08 * std::cos(4.0 * std::numbers::pi * u);
                // A negative j wraps round as an unsigned number, and the addition wraps back to n
                // - |j|. The smallest index is 64 - 63 = 1.
                sum += y[n + static_cast<std::size_t>(j)] * sinc * window;
            }
            peak = std::max(peak, std::fabs(sum));
        }
    }
    return 20.0 * std::log10(peak);
}

TEST(TruePeakLimiter, TheFirst384FramesAreZeroAndFrameNComesOutAtNPlus384) {
    TruePeakLimiter limiter(defaults, rate);
    std::vector<float> in;
    for (int n = 0; n < 4000; ++n) {
        // The sine starts at 0, so frame 0 gets an extra 0.25 to tell its arrival at frame 384
        // from the zeros before it. The level stays well under the ceiling, so the gain is 1 and
        // the samples compare exactly.
        const auto x = static_cast<float>(sine(n, 440.0, 0.25) + (n == 0 ? 0.25 : 0.0));
        in.push_back(x);
        const auto out = limiter.process(x, -x);
        if (n < 384) {
            ASSERT_EQ(out, (std::array{0.0F, 0.0F})) << n;
        } else {
            ASSERT_EQ(out[0], in[static_cast<std::size_t>(n - 384)]) << n;
            ASSERT_EQ(out[1], -in[static_cast<std::size_t>(n - 384)]) << n;
        }
    }
}

TEST(TruePeakLimiter, TheCeilingGainSitsACosineOfPiOver16BelowTheCeiling) {
    TruePeakLimiter limiter(defaults, rate);
    // For -1 dB this is 0.8913 x 0.9808, about 0.874. An update takes effect on the ceiling gain
    // at once, without a frame being processed.
    EXPECT_FLOAT_EQ(limiter.ceiling_gain(), std::pow(10.0F, -1.0F / 20.0F) * 0.98078525F);
    limiter.update(with({{Ceiling, -6.0F}}));
    EXPECT_FLOAT_EQ(limiter.ceiling_gain(), std::pow(10.0F, -6.0F / 20.0F) * 0.98078525F);
}

TEST(TruePeakLimiter, AHotSineStaysUnderTheCeilingOversampled) {
    // A full-scale 997 Hz sine 12 dB hot into a -1 dBTP ceiling.
    TruePeakLimiter limiter(with({{Trim, 12.0F}}), rate);
    std::vector<double> out;
    for (int n = 0; n < 19200; ++n) {
        const auto x = static_cast<float>(sine(n, 997.0, 1.0));
        const auto y = limiter.process(x, x);
        // The first 0.2 s are left out, so that the measurement covers the settled limiter and not
        // its first reaction.
        if (n >= 9600) {
            out.push_back(y[0]);
        }
    }
    const double peak_db = oversampled_peak_db(out);
    std::printf("997 Hz at +12 dB trim: oversampled output peak %.4f dBTP (ceiling -1)\n", peak_db);
    // The ceiling gain lies about 0.17 dB under the ceiling, so a limiter holding to it peaks near
    // -1.17 dB, between the two bounds.
    EXPECT_LE(peak_db, -1.0);
    EXPECT_GT(peak_db, -1.5); // limited, not crushed
}

TEST(TruePeakLimiter, TheGainMovesInsideABlockAlongItsContour) {
    // A level that steps up: some block's delayed frames leave between two
    // different gains, g0 at the block's start and g1 at its end, and
    // out = g1 x w + g0 (x - x w) gives the weight back.
    struct Case {
        float contour;
        double (*weight)(double);
    };
    // Contour 0 is a straight line, 1 a quintic that is flat at both ends, and values between mix
    // the two. A quarter of the way into a block the weights are 0.25, 0.1035 and, at contour 0.5,
    // 0.1768.
    const Case cases[] = {
        {0.0F,
         [](double g) {
             return g;
         }},
        {1.0F,
         [](double g) {
             return g * g * g * (g * (g * 6.0 - 15.0) + 10.0);
         }},
        {0.5F,
         [](double g) {
             return g + 0.5 * (g * g * g * (g * (g * 6.0 - 15.0) + 10.0) - g);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contour);
        TruePeakLimiter limiter(with({{Contour, c.contour}}), rate);
        int blended = 0;
        for (int n = 0; n < 4000; ++n) {
            // The step falls 80 frames into block 15, and 2.0 is over the ceiling where 0.5 is
            // not, so the gain has to move.
            const float x = n < 2000 ? 0.5F : 2.0F;
            const auto out = limiter.process(x, x);
            if (n < 384) {
                continue;
            }
            const auto delayed = static_cast<std::uint64_t>(n - 384);
            const float g0 = limiter.block_gains(delayed / 128).settled[0];
            const float g1 = limiter.block_gains(delayed / 128 + 1).settled[0];
            // With equal gains the weight would be a division by zero, so the output is checked
            // against the one gain instead.
            if (g0 == g1) {
                ASSERT_EQ(out[0], (delayed < 2000 ? 0.5F : 2.0F) * g0) << n;
                continue;
            }
            const float in = delayed < 2000 ? 0.5F : 2.0F;
            // The blend solved for w: out / in = g0 + w (g1 - g0). With gains 1 and 0.5 and a
            // ratio of 0.9, w is 0.2. Dividing by the gain difference magnifies float rounding,
            // hence the tolerance.
            const double w = (out[0] / in - g0) / (g1 - g0);
            ASSERT_NEAR(w, c.weight(static_cast<double>(delayed % 128) / 128.0), 1e-4) << n;
            ++blended;
        }
        // At least a block's worth of frames must have been compared, or the test could pass
        // without checking a weight.
        EXPECT_GE(blended, 128);
    }
}

// The block-end gain of the left channel after each block settles.
std::vector<float> settled_gains(TruePeakLimiter& limiter, int frames, auto&& input) {
    std::vector<float> gains;
    for (int n = 0; n < frames; ++n) {
        const auto [l, r] = input(n);
        (void)limiter.process(l, r);
        // Read on the last frame of a block, from the second block on, so entry 0 is the gain
        // after frame 255.
        if (n % 128 == 127 && n >= 255) {
            gains.push_back(limiter.gains()[0]);
        }
    }
    return gains;
}

TEST(TruePeakLimiter, AHoldOf200MsAt48kHzHolds75Blocks) {
    TruePeakLimiter limiter(with({{Hold, 200.0F}}), rate);
    EXPECT_EQ(limiter.hold_blocks(), 75U);
    // One loud burst of a block, then quiet.
    const auto gains = settled_gains(limiter, 48000, [](int n) {
        // The burst fills block 10 exactly. 200 ms is 9600 frames, or 75 blocks of 128.
        const auto x = static_cast<float>(n >= 1280 && n < 1408 ? sine(n, 1000.0, 2.0) : 0.0);
        return std::array{x, x};
    });
    std::size_t drop = 0;
    while (drop < gains.size() && gains[drop] == 1.0F) {
        ++drop;
    }
    ASSERT_LT(drop, gains.size());
    // The block where the gain drops is not counted, just the ones after it with exactly the same
    // gain; the slightest release ends the run.
    std::size_t held = 0;
    while (drop + 1 + held < gains.size() && gains[drop + 1 + held] == gains[drop]) {
        ++held;
    }
    EXPECT_EQ(held, 75U);
    EXPECT_GT(gains.back(), gains[drop]); // it recovers afterwards
}

TEST(TruePeakLimiter, TheTransientLinkDecidesWhetherAQuietChannelFollows) {
    struct Case {
        float link;
        bool right_follows;
    };
    for (const Case c : {Case{0.0F, false}, Case{1.0F, true}}) {
        SCOPED_TRACE(c.link);
        TruePeakLimiter limiter(with({{TransientLink, c.link}}), rate);
        // The left channel needs a gain near 0.874 / 2 = 0.437, while the right at 0.1 needs none.
        // The release link stays at 1 in both cases, so it does not pull the right channel down by
        // itself.
        for (int n = 0; n < 9600; ++n) {
            (void)limiter.process(static_cast<float>(sine(n, 1000.0, 2.0)),
                                  static_cast<float>(sine(n, 1000.0, 0.1)));
        }
        const auto gains = limiter.gains();
        EXPECT_LT(gains[0], 0.5F);
        if (c.right_follows) {
            EXPECT_EQ(gains[1], gains[0]);
        } else {
            EXPECT_EQ(gains[1], 1.0F);
        }
    }
}

TEST(TruePeakLimiter, SettingsAreSanitisedAndTheRateDefaulted) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN falls back to the setting's default, while a number out of range goes to the nearest
    // limit: a ceiling of 5 becomes 0 and a release of 1e6 becomes 1000.
    const Values broken{nan, 5.0F, 1e6F, -3.0F, nan, 2.0F, -1.0F, nan};
    const LimiterSettings s = LimiterSettings::of(broken);
    EXPECT_EQ(s, (LimiterSettings{0.0F, 0.0F, 1000.0F, 0.0F, 0.35F, 1.0F, 0.0F, 0.65F}));
    TruePeakLimiter limiter(defaults, nan);
    EXPECT_EQ(limiter.sample_rate(), 48000.0F);
    EXPECT_EQ(TruePeakLimiter(defaults, 0.0F).sample_rate(), 1.0F);
}

TEST(TruePeakLimiter, ResetEmptiesItAndFramesNeverAllocate) {
    TruePeakLimiter limiter(with({{Trim, 6.0F}}), rate);
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 9600; ++n) {
            const auto x = static_cast<float>(sine(n, 997.0, 1.0));
            (void)limiter.process(x, x);
            // The release differs from the previous frame's each time, so the allocation count
            // covers real changes of settings as well as frames.
            limiter.update(with({{Trim, 6.0F}, {Release, 75.0F + static_cast<float>(n % 7)}}));
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_FALSE(limiter.is_silent());
    // The gain has to be below 1 here for the reset to 1 below to show anything.
    EXPECT_LT(limiter.gains()[0], 1.0F);
    limiter.reset();
    EXPECT_TRUE(limiter.is_silent());
    EXPECT_EQ(limiter.gains(), (std::array{1.0F, 1.0F}));
    EXPECT_EQ(limiter.frames(), 0U);
    // If the reset left samples in the delay, the earlier sine would come out during these frames.
    for (int n = 0; n < 384; ++n) {
        ASSERT_EQ(limiter.process(0.5F, 0.5F), (std::array{0.0F, 0.0F})) << n;
    }
    // Silence drains it in 384 frames.
    for (int n = 0; n < 384; ++n) {
        (void)limiter.process(0.0F, 0.0F);
    }
    EXPECT_TRUE(limiter.is_silent());
}

} // namespace
} // namespace loudness_true_peak_limiter_test
