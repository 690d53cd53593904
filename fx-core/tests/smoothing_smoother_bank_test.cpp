// The landing and zero-snapping smoother steps and the banks that step
// groups of smoothers together.
#include <fx_core/smoothing/smoother_bank.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace smoothing_smoother_bank_test {
namespace {

using fx_core::smoothing::ParameterSmoother;
using fx_core::smoothing::SmootherBank;

// A coefficient of 0.5 (to a few ulps) at a rate of 1 Hz.
ParameterSmoother halving(double initial, double target) {
    ParameterSmoother smoother(initial, 1000.0 / std::numbers::ln2, 1.0);
    EXPECT_TRUE(smoother.set_target(target));
    return smoother;
}

TEST(SmootherSteps, TheLandingStepSnapsWithin1e7OfTheTarget) {
    // Halving from 1 towards 0 lands once the value is within 1e-7:
    // 2^-23 = 1.19e-7 is still a step, 2^-24 = 5.96e-8 lands on 0.
    ParameterSmoother smoother = halving(1.0, 0.0);
    int steps = 0;
    while (smoother.current() != 0.0) {
        const float value = smoother.step_snapped();
        ++steps;
        ASSERT_EQ(value, static_cast<float>(smoother.current()));
        ASSERT_LE(steps, 30);
    }
    EXPECT_EQ(steps, 24);
    EXPECT_EQ(smoother.target(), 0.0);

    // The plain step of the same glide keeps halving.
    ParameterSmoother plain = halving(1.0, 0.0);
    for (int n = 0; n < 24; ++n) {
        (void)plain.advance_one();
    }
    EXPECT_GT(plain.current(), 0.0);

    // It lands on targets away from 0 too, and returns binary32.
    ParameterSmoother far = halving(3.0, 1.0 / 3.0);
    float last = 0.0F;
    for (int n = 0; n < 40; ++n) {
        last = far.step_snapped();
    }
    EXPECT_EQ(far.current(), 1.0 / 3.0);
    EXPECT_EQ(last, static_cast<float>(1.0 / 3.0));
}

TEST(SmootherSteps, TheZeroStepEndsOnExactlyZeroBelow1e9) {
    ParameterSmoother fade = halving(1.0, 0.0);
    int steps = 0;
    while (fade.current() != 0.0) {
        const double value = fade.step_to_zero();
        ++steps;
        if (value != 0.0) {
            ASSERT_GE(value, 1e-9);
        }
        ASSERT_LE(steps, 40);
    }
    // 2^-29 = 1.86e-9 is kept, 2^-30 = 9.3e-10 becomes 0.
    EXPECT_EQ(steps, 30);
    EXPECT_EQ(fade.target(), 0.0);

    // Towards any other target it is the plain step.
    ParameterSmoother rising = halving(0.0, 1e-12);
    ParameterSmoother plain = rising;
    EXPECT_EQ(rising.step_to_zero(), plain.advance_one());
    EXPECT_EQ(rising.target(), 1e-12);
    // A fade from below ends on 0 the same way, by its magnitude.
    ParameterSmoother negative = halving(-1.0, 0.0);
    for (int n = 0; n < 29; ++n) {
        ASSERT_LT(negative.step_to_zero(), 0.0);
    }
    EXPECT_EQ(negative.step_to_zero(), 0.0);
}

TEST(SmootherBanks, EachMemberTakesItsOwnStep) {
    fx_core::smoothing::Smoothers<3> three{halving(0.0, 1.0), halving(1.0, 0.0),
                                           halving(0.25, 0.25)};
    EXPECT_EQ(SmootherBank::step3(three), (std::array<float, 3>{0.5F, 0.5F, 0.25F}));

    fx_core::smoothing::Smoothers<5> five{halving(0.0, 4.0), halving(0.0, 2.0), halving(0.0, 1.0),
                                          halving(0.0, -2.0), halving(0.0, 0.0)};
    fx_core::smoothing::Smoothers<5> also = five;
    EXPECT_EQ(SmootherBank::step5(five), (std::array<float, 5>{2.0F, 1.0F, 0.5F, -1.0F, 0.0F}));
    const auto advanced = SmootherBank::advance5(also);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(advanced[i], static_cast<double>(five[i].current()), 1e-15);
    }

    fx_core::smoothing::Smoothers<4> gains{halving(1e-9, 0.0), halving(1.0, 0.0), halving(0.0, 1.0),
                                           halving(2e-9, 0.0)};
    const auto stepped = SmootherBank::step4_to_zero(gains);
    EXPECT_EQ(stepped[0], 0.0);
    EXPECT_NEAR(stepped[1], 0.5, 1e-15);
    EXPECT_NEAR(stepped[2], 0.5, 1e-15);
    EXPECT_NEAR(stepped[3], 1e-9, 1e-23);

    fx_core::smoothing::Smoothers<2> times{halving(340.0, 500.0), halving(435.0, 435.0)};
    const auto moved = SmootherBank::advance2(times);
    EXPECT_NEAR(moved[0], 420.0, 1e-12);
    EXPECT_EQ(moved[1], 435.0);
}

TEST(SmootherBanks, StepsNeverAllocate) {
    fx_core::smoothing::Smoothers<5> five{halving(0.0, 1.0), halving(0.0, 1.0), halving(0.0, 1.0),
                                          halving(0.0, 1.0), halving(0.0, 1.0)};
    fx_core::smoothing::Smoothers<4> four{halving(1.0, 0.0), halving(1.0, 0.0), halving(1.0, 0.0),
                                          halving(1.0, 0.0)};
    double sink = 0.0;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 64; ++n) {
            sink += SmootherBank::step5(five)[0] + SmootherBank::step4_to_zero(four)[1] +
                    SmootherBank::advance5(five)[2];
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_GT(sink, 0.0);
}

} // namespace
} // namespace smoothing_smoother_bank_test
