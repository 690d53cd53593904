// The 64-tap fractional-delay design: unit gain, the delay it promises and its precondition.
#include <dsp_core/delay/fractional_delay.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace {
namespace delay_fractional_delay_test {

namespace fd = dsp_core::fractional_delay;

// The float taps are added in double, so the tolerance is spent on the design's rounding and not
// on the summation's.
double tap_sum(const fd::Taps& taps) {
    double sum = 0.0;
    for (const float t : taps) {
        sum += t;
    }
    return sum;
}

// Filters a slow sine with the taps and compares it with the same sine
// delayed by 31 + fraction samples: the taps must delay, not just smooth.
double delay_error(const fd::Taps& taps, double fraction) {
    const double omega = 2.0 * std::numbers::pi * 0.01; // 480 Hz at 48 kHz
    double worst = 0.0;
    // One period is 100 samples, so these 40 outputs pass a trough (near n = 106, amplitude error)
    // and a zero crossing (near n = 131, delay error).
    for (int n = 100; n < 140; ++n) {
        double y = 0.0;
        for (std::size_t j = 0; j < fd::tap_count; ++j) {
            y += taps[j] * std::sin(omega * (n - static_cast<double>(j)));
        }
        worst = std::fmax(worst, std::fabs(y - std::sin(omega * (n - 31.0 - fraction))));
    }
    return worst;
}

TEST(FractionalDelay, TapsSumToOneAndDelayBy31PlusTheFraction) {
    // This value, 1 - 2^-24, and the smallest subnormal are the two ends of the open interval that
    // binary32 can hold.
    const float largest_below_one = std::nextafter(1.0F, 0.0F);
    const float fractions[] = {0.5F,
                               0.25F,
                               0.001F,
                               0.9999999F,
                               largest_below_one,
                               std::numeric_limits<float>::denorm_min()};
    for (const float fraction : fractions) {
        SCOPED_TRACE(fraction);
        const fd::Taps taps = fd::design(fraction);
        // Checked first, and fatally, because fmax in delay_error drops a NaN operand and the
        // delay check alone could then pass.
        for (const float t : taps) {
            ASSERT_TRUE(std::isfinite(t));
        }
        EXPECT_NEAR(tap_sum(taps), 1.0, 64 * std::numeric_limits<float>::epsilon());
        EXPECT_LT(delay_error(taps, fraction), 1e-4);
    }
}

TEST(FractionalDelay, HalfSampleDesignIsSymmetric) {
    const fd::Taps taps = fd::design(0.5F);
    // A delay of 31.5 is the centre of taps 0 to 63, so tap j mirrors tap 63 - j, and half the
    // range visits each pair once.
    for (std::size_t j = 0; j < fd::tap_count / 2; ++j) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(taps[j], taps[fd::tap_count - 1 - j], 1e-7);
    }
    // The ideal half-sample response is sin(π/2)/(π/2), about 0.637, at both centre taps.
    EXPECT_GT(taps[31], 0.6F);
    EXPECT_EQ(taps[31], taps[32]);
}

TEST(FractionalDelay, DesignFractionKeepsThePrecondition) {
    const float largest_below_one = std::nextafter(1.0F, 0.0F);
    struct Case {
        double fraction;
        std::optional<float> designed;
    };
    // The range is judged on the double, before narrowing. 1e-50 is inside it but would become 0
    // in binary32, so it is raised to the smallest subnormal, whereas a true 0.0 is refused.
    const Case cases[] = {
        {0.5, 0.5F},
        {0.9999999, 0.9999999F},
        {0.99999999, largest_below_one}, // rounds to 1.0 in binary32
        {1.0 - 1e-16, largest_below_one},
        {1e-50, std::numeric_limits<float>::denorm_min()},
        {0.0, std::nullopt},
        {1.0, std::nullopt},
        {-0.25, std::nullopt},
        {1.5, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        const std::optional<float> designed = fd::design_fraction(c.fraction);
        EXPECT_EQ(designed, c.designed);
        // An accepted fraction must also satisfy design, which ends the process on a value outside
        // its interval.
        if (designed) {
            EXPECT_NEAR(tap_sum(fd::design(*designed)), 1.0,
                        64 * std::numeric_limits<float>::epsilon());
        }
    }
}

TEST(FractionalDelayDeathTest, FractionOutsideTheOpenUnitIntervalFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both end points are excluded. NaN is caught because the condition is stated positively, and
    // every comparison with NaN is false.
    const float fractions[] = {0.0F,  1.0F, std::nanf(""),
                               -0.5F, 2.0F, std::numeric_limits<float>::infinity()};
    for (const float fraction : fractions) {
        SCOPED_TRACE(fraction);
        EXPECT_DEATH((void)fd::design(fraction),
                     "assertion failed: fraction > 0\\.0 && fraction < 1\\.0");
    }
}

} // namespace delay_fractional_delay_test
} // namespace
