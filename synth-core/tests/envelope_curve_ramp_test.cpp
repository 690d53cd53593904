// The curve ramps: CurveRamp's coefficients and its compensated walk along
// the curve; WideCurveRamp's straight line correctly rounded (checked in
// exact integer arithmetic), its equal ends, one-frame ramps, the two forms
// on either side of 2^−8 against an extended-precision reference, its
// saturating counter, and that a frame allocates nothing.
#include <synth_core/synth/envelope/curve_ramp.hpp>
#include <synth_core/synth/envelope/wide_curve_ramp.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace envelope_curve_ramp_test {
namespace {

using namespace synth_core;

TEST(CurveRamp, CoefficientsOfStraightAndCurvedRamps) {
    EXPECT_EQ(CurveRamp::coefficients(0, 0.0f), std::make_pair(0.0, 1.0));
    // With no curvature the first number is 0 and the second is the plain step 1/n, here 1/4. A
    // count of 0 is treated as one frame, so the line above gets a step of 1 and not a division by
    // zero.
    EXPECT_EQ(CurveRamp::coefficients(4, 0.0f), std::make_pair(0.0, 0.25));
    EXPECT_EQ(CurveRamp::coefficients(4, -0.0f), std::make_pair(0.0, 0.25));
    const auto [d, e] = CurveRamp::coefficients(1, 1.0f);
    // One step of curvature 1 grows by e^1 − 1, and the second number is 1, so a one-frame ramp
    // arrives in its first step.
    EXPECT_DOUBLE_EQ(d, std::exp(1.0) - 1.0);
    EXPECT_EQ(e, 1.0);
    const auto [nan_d, nan_e] = CurveRamp::coefficients(8, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan_d));
    EXPECT_TRUE(std::isnan(nan_e));
}

TEST(CurveRamp, WalksTheCurveAndArrivesAfterItsFrames) {
    for (const float c : {-8.0f, -1.0f, 0.0f, 0.5f, 8.0f}) {
        SCOPED_TRACE(c);
        constexpr std::uint64_t n = 48000;
        CurveRamp ramp = CurveRamp::make(n, -2.0, 3.0, c);
        for (std::uint64_t k = 1; k <= n; ++k) {
            const double value = ramp.next_value();
            // Frame k stands at expm1(ck/n) / expm1(c). Zero curvature needs its own branch
            // because that quotient would be 0/0. The first call already gives k = 1, not the
            // start value.
            const double fraction = c == 0.0f ? static_cast<double>(k) / n
                                              : std::expm1(static_cast<double>(c) * k / n) /
                                                    std::expm1(static_cast<double>(c));
            ASSERT_NEAR(value, -2.0 + 5.0 * fraction, 1e-11) << k;
        }
        // The accumulated progress may miss 1 by rounding, but the value past the end must still
        // be exactly 3.
        EXPECT_NEAR(ramp.progress, 1.0, 1e-12);
        // Past the end the value is held at `end`.
        EXPECT_EQ(ramp.next_value(), 3.0);
    }
}

// Whether r is the binary64 nearest to start + (end − start) k / n, all in
// units of 2^−60 so that the comparison is exact (|values| < 4).
bool correctly_rounded(double r, double start, double end, std::uint64_t k, std::uint64_t n) {
    __extension__ using Wide = __int128;
    const auto units = [](double x) {
        // The cast drops everything below 2^−60. A binary64 has 53 significant bits, so a nonzero
        // value converts exactly only from 2^−8 upwards; a new case must keep its ends and its
        // line out of the gap between 0 and 2^−8.
        return static_cast<Wide>(std::ldexp(x, 60));
    };
    // Both sides are multiplied by n, so no division has to be rounded. With values below 4 and n
    // near 2^12 the products stay around 2^74, well inside 128 bits.
    const Wide exact_times_n =
        units(start) * static_cast<Wide>(n) + (units(end) - units(start)) * static_cast<Wide>(k);
    const auto distance = [&](double candidate) {
        const Wide d = units(candidate) * static_cast<Wide>(n) - exact_times_n;
        return d < 0 ? -d : d;
    };
    const Wide here = distance(r);
    // Being no farther away than either neighbour is enough, since the distance only grows beyond
    // them. A tie passes for both candidates. The 8.0 and −8.0 only give nextafter its direction.
    return here <= distance(std::nextafter(r, 8.0)) && here <= distance(std::nextafter(r, -8.0));
}

TEST(WideCurveRamp, AStraightLineIsCorrectlyRounded) {
    struct Case {
        double start;
        double end;
        std::uint64_t frames;
    };
    // The last case spans a single step of binary64, so each frame must be one end or the other:
    // at k = 488 of 977 the line is just under halfway and rounds to 1.0, at k = 489 it rounds up.
    const std::vector<Case> cases{
        {0.0, 1.0, 3},
        {0.1, 0.7, 7},
        {-3.1415926535897931, -1.2345678901234567, 1000},
        {3.999, 0.25000000000000006, 4097},
        {1.0, 1.0000000000000002, 977},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        WideCurveRamp ramp = WideCurveRamp::make(c.frames, c.start, c.end, 0.0);
        for (std::uint64_t k = 1; k < c.frames; ++k) {
            const double value = ramp.next_value();
            ASSERT_TRUE(correctly_rounded(value, c.start, c.end, k, c.frames)) << k;
        }
        EXPECT_EQ(ramp.next_value(), c.end);
    }
}

TEST(WideCurveRamp, EqualEndsAndOneFrameGiveTheEnd) {
    WideCurveRamp flat = WideCurveRamp::make(100, 0.5, 0.5, 3.0);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(flat.next_value(), 0.5);
    }
    for (const std::uint64_t frames : {0u, 1u}) {
        SCOPED_TRACE(frames);
        // A count of 0 is raised to 1, and the only frame gives the end, never the start.
        WideCurveRamp once = WideCurveRamp::make(frames, -1.0, 7.0, 2.0);
        EXPECT_EQ(once.frames, 1u);
        EXPECT_EQ(once.next_value(), 7.0);
    }
}

TEST(WideCurveRamp, BothFormsFollowTheCurveAroundTheSeriesLimit) {
    struct Case {
        std::string label;
        double curvature;
        bool series;
    };
    // The factors 1 ± 2^−20 put the curvature about a millionth to either side of the limit, in
    // both signs, so the choice has to go by magnitude.
    const double limit = WideCurveRamp::series_limit;
    const std::vector<Case> cases{
        {"just below 2^-8", limit * (1.0 - 0x1p-20), true},
        {"just above 2^-8", limit * (1.0 + 0x1p-20), false},
        {"negative, below", -limit * (1.0 - 0x1p-20), true},
        {"negative, above", -limit * (1.0 + 0x1p-20), false},
        {"tiny", 1e-12, true},
        {"steep", -8.0, false},
    };
    constexpr std::uint64_t n = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WideCurveRamp ramp = WideCurveRamp::make(n, 0.25, 1.75, c.curvature);
        // A nonzero first series term tells that make chose the series form; the other form leaves
        // it at its default.
        EXPECT_EQ(ramp.series[0] != exact::Pair{}, c.series);
        const long double cl = c.curvature;
        double worst = 0.0;
        for (std::uint64_t k = 1; k < n; ++k) {
            const double value = ramp.next_value();
            const long double fraction =
                std::expm1(cl * static_cast<long double>(k) / n) / std::expm1(cl);
            // The ramp runs from 0.25 to 1.75 and never crosses zero, which keeps the relative
            // error meaningful.
            const long double reference = 0.25L + 1.5L * fraction;
            const auto relative = static_cast<double>(std::fabs((value - reference) / reference));
            worst = std::max(worst, relative);
        }
        EXPECT_LT(worst, 1e-15);
        EXPECT_EQ(ramp.next_value(), 1.75);
    }
}

TEST(WideCurveRamp, TheFrameCounterSaturates) {
    WideCurveRamp ramp = WideCurveRamp::make(10, 0.0, 1.0, 1.0);
    // One call brings the counter to its maximum and the next must leave it there. A wrap to 0
    // would start the ramp over.
    ramp.frame = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(ramp.next_value(), 1.0);
    EXPECT_EQ(ramp.next_value(), 1.0);
    EXPECT_EQ(ramp.frame, std::numeric_limits<std::uint64_t>::max());
}

TEST(WideCurveRamp, HugeEndsStayFinite) {
    // The span of 3e308 is beyond the largest double, so end − start must not be formed as one. A
    // quarter of it is 0.75e308, which gives −0.75e308 and then 0.
    WideCurveRamp ramp = WideCurveRamp::make(4, -1.5e308, 1.5e308, 0.0);
    EXPECT_EQ(ramp.next_value(), -0.75e308);
    EXPECT_EQ(ramp.next_value(), 0.0);
}

TEST(WideCurveRamp, AFrameAllocatesNothing) {
    // The curvature 0.001 lies below 2^−8 and takes the series form, 3.0 the other one. All three
    // ramps are made before counting starts, so only their frames are measured.
    WideCurveRamp series = WideCurveRamp::make(1000, 0.0, 1.0, 0.001);
    WideCurveRamp recursion = WideCurveRamp::make(1000, 0.0, 1.0, 3.0);
    CurveRamp single = CurveRamp::make(1000, 0.0, 1.0, 3.0f);
    double sum = 0.0;
    const auto counts = base_core::testing::real_time_counts_in([&] {
        for (int k = 0; k < 500; ++k) {
            sum += series.next_value() + recursion.next_value() + single.next_value();
        }
    });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_GT(sum, 0.0);
}

} // namespace
} // namespace envelope_curve_ramp_test
