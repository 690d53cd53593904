// The one-pole parameter smoother: coefficients, one-frame steps and closed-form advances.
#include <fx_core/smoothing/parameter_smoother.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace {
namespace smoothing_parameter_smoother_test {

using fx_core::smoothing::gain_smoothing_ms;
using fx_core::smoothing::ParameterSmoother;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A smoothing time that gives a coefficient of 0.5 to within a few ulps at a
// rate of 1 Hz: N = 1 / ln 2 frames.
ParameterSmoother half_step_smoother(double initial) {
    // 1 - e^(-1/N) is then 1 - e^(-ln 2) = 0.5, from a time of about 1443 ms.
    return ParameterSmoother(initial, 1000.0 / std::numbers::ln2, 1.0);
}

// The coefficient is 1 - e^(-1/N), where N = time_ms x rate / 1000 is the smoothing time in
// frames. expm1 keeps the digits that a subtraction from 1 would lose when 1/N is small.
TEST(ParameterSmoother, CoefficientFollowsTheSmoothingTimeInFrames) {
    struct Case {
        const char* name;
        double time_ms;
        double rate;
        double coefficient;
    };
    // Where N is not usable the coefficient is 1, so the smoother jumps instead of sticking: 1e300
    // ms at 1e300 Hz overflows N to infinity, which the formula would turn into 0, a value that
    // never moves. A rate of 0.25 is raised to 1, so 1000 ms is N = 1 and gives 0.632.
    const Case cases[] = {
        {"10 ms at 48 kHz is 480 frames", 10.0, 48000.0, -std::expm1(-1.0 / 480.0)},
        {"gain smoothing at 48 kHz is 720 frames", gain_smoothing_ms, 48000.0,
         -std::expm1(-1.0 / 720.0)},
        {"rate below 1 counts as 1", 1000.0, 0.25, -std::expm1(-1.0)},
        {"zero time jumps", 0.0, 48000.0, 1.0},
        {"negative time jumps", -5.0, 48000.0, 1.0},
        {"NaN time jumps", nan, 48000.0, 1.0},
        {"infinite time jumps", inf, 48000.0, 1.0},
        {"NaN rate jumps", 10.0, nan, 1.0},
        {"infinite rate jumps", 10.0, inf, 1.0},
        {"time too short to represent jumps", 1e-300, 48000.0, 1.0},
        {"time in frames beyond binary64 jumps", 1e300, 1e300, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParameterSmoother smoother(0.25, c.time_ms, c.rate);
        EXPECT_DOUBLE_EQ(smoother.coefficient(), c.coefficient);
        EXPECT_EQ(smoother.current(), 0.25);
        EXPECT_EQ(smoother.target(), 0.25);
    }
}

TEST(ParameterSmoother, NonFiniteInitialValueStartsAtZero) {
    // A NaN start would survive every later step, as each step mixes the old value in. The target
    // takes the same zero, so the smoother starts at rest.
    const double initials[] = {nan, inf, -inf};
    for (const double initial : initials) {
        SCOPED_TRACE(initial);
        const ParameterSmoother smoother(initial, 10.0, 48000.0);
        EXPECT_EQ(smoother.current(), 0.0);
        EXPECT_EQ(smoother.target(), 0.0);
    }
}

TEST(ParameterSmoother, NonFiniteTargetIsRefusedAndChangesNothing) {
    ParameterSmoother smoother(1.0, gain_smoothing_ms, 48000.0);
    ASSERT_TRUE(smoother.set_target(2.0));
    (void)smoother.advance_one();
    // The single step above leaves the smoother between 1 and 2, so current and target differ and
    // a refused call that touched either would show in the whole-object comparison.
    const ParameterSmoother before = smoother;
    const double refused[] = {nan, inf, -inf};
    for (const double target : refused) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(smoother.set_target(target));
        EXPECT_EQ(smoother, before);
    }
    EXPECT_EQ(smoother.target(), 2.0);
}

TEST(ParameterSmoother, HalfCoefficientHalvesTheDistanceEachFrame) {
    ParameterSmoother smoother = half_step_smoother(0.0);
    ASSERT_NEAR(smoother.coefficient(), 0.5, 1e-15);
    ASSERT_TRUE(smoother.set_target(1.0));
    const double expected[] = {0.5, 0.75, 0.875};
    for (const double value : expected) {
        SCOPED_TRACE(value);
        EXPECT_NEAR(smoother.advance_one(), value, 1e-15);
    }
}

TEST(ParameterSmoother, JumpingSmootherReachesTheTargetInOneFrame) {
    // A time of 0 gives coefficient 1. The second target goes through advance() with a count above
    // 1, so both forms are held to an exact landing.
    ParameterSmoother smoother(0.0, 0.0, 48000.0);
    ASSERT_TRUE(smoother.set_target(3.5));
    EXPECT_EQ(smoother.advance_one(), 3.5);
    ASSERT_TRUE(smoother.set_target(-1.0));
    EXPECT_EQ(smoother.advance(7), -1.0);
}

TEST(ParameterSmoother, MasterGainFromOneToTwoIsOneTimeConstantAlongAfter720Frames) {
    // 15 ms at 48 kHz: after 0.015 x 48000 = 720 frames 1/e of the step is left.
    ParameterSmoother stepped(1.0, gain_smoothing_ms, 48000.0);
    ASSERT_TRUE(stepped.set_target(2.0));
    // Copied after set_target and before any step, so that both forms start from the same state.
    ParameterSmoother skipped = stepped;
    double previous_distance = 1.0;
    for (int frame = 0; frame < 720; ++frame) {
        const double distance = 2.0 - stepped.advance_one();
        // Each frame keeps the same fraction of the distance, about 719/720, so it shrinks every
        // time yet does not reach 0 within these 720 frames.
        ASSERT_GT(distance, 0.0);
        ASSERT_LT(distance, previous_distance);
        previous_distance = distance;
    }
    const double expected = 2.0 - std::exp(-720.0 / (0.015 * 48000.0)) * 1.0;
    EXPECT_NEAR(stepped.current(), expected, 1e-12);
    EXPECT_NEAR(stepped.current(), 1.632, 5e-4);
    EXPECT_NEAR(skipped.advance(720), expected, 1e-12);
}

TEST(ParameterSmoother, AdvanceEqualsThatManySingleSteps) {
    const std::uint64_t counts[] = {1, 2, 10, 480, 5000};
    for (const std::uint64_t count : counts) {
        SCOPED_TRACE(count);
        ParameterSmoother stepped(-0.5, 10.0, 48000.0);
        ASSERT_TRUE(stepped.set_target(0.75));
        ParameterSmoother skipped = stepped;
        for (std::uint64_t n = 0; n < count; ++n) {
            (void)stepped.advance_one();
        }
        // Stepping multiplies the distance by 1 - c once per frame and rounds each time, hence a
        // tolerance. After 480 frames 1/e of the 1.25 step is left: 0.75 - 0.46 = 0.29.
        EXPECT_NEAR(skipped.advance(count), stepped.current(), 1e-13);
        EXPECT_EQ(skipped.target(), 0.75);
    }
    ParameterSmoother half = half_step_smoother(0.0);
    ASSERT_TRUE(half.set_target(1.0));
    EXPECT_NEAR(half.advance(2), 0.75, 1e-15);
}

TEST(ParameterSmoother, AdvanceEdgeCases) {
    ParameterSmoother smoother(0.0, 10.0, 48000.0);
    ASSERT_TRUE(smoother.set_target(1.0));
    const ParameterSmoother before = smoother;
    EXPECT_EQ(smoother.advance(0), 0.0);
    EXPECT_EQ(smoother, before);

    // A distance that underflows lands exactly on the target.
    EXPECT_EQ(smoother.advance(std::numeric_limits<std::uint64_t>::max()), 1.0);
    // Already on the target, the smoother must stay exactly there through another long advance.
    EXPECT_EQ(smoother.advance(1'000'000'000), 1.0);

    // At rest, advancing changes nothing.
    ParameterSmoother resting(0.3, 10.0, 48000.0);
    EXPECT_EQ(resting.advance(1000), 0.3);
}

TEST(ParameterSmoother, DistancesThatOverflowStillGlide) {
    const double far = std::numeric_limits<double>::max();
    ParameterSmoother stepped(-far, 10.0, 48000.0);
    ASSERT_TRUE(stepped.set_target(far));
    const double c = stepped.coefficient();
    // The distance far - (-far) is beyond binary64 and would be infinite. Weighing the two ends by
    // c and 1 - c keeps every term finite: with c near 0.0021 the first step lands near -0.996 x
    // far.
    EXPECT_EQ(stepped.advance_one(), far * c + (1.0 - c) * -far);

    ParameterSmoother skipped(-far, 10.0, 48000.0);
    ASSERT_TRUE(skipped.set_target(far));
    // 480 frames are 10 ms at 48 kHz, one time constant, so the value should be far - 2 x far / e,
    // about 0.264 x far. Dividing by far below makes the tolerance relative.
    const double value = skipped.advance(480);
    EXPECT_TRUE(std::isfinite(value));
    // After one time constant 1/e of the 2 x far distance is left.
    EXPECT_NEAR(value / far, 1.0 - 2.0 * std::exp(-1.0), 1e-9);
}

TEST(ParameterSmoother, EveryStepAtRestGivesTheBitsOfItsArithmetic) {
    // A smoother on its target skips the glide's arithmetic; each step must
    // still give and leave the bits the arithmetic gives, the zeros of
    // both signs (-0 turns into +0 through the step's sum) included.
    using fx_core::smoothing::one_pole_step;
    // +0 and -0 compare equal as doubles, so a changed sign shows only in the bits.
    const auto bits = [](double x) {
        return std::bit_cast<std::uint64_t>(x);
    };
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.35, 1e-300, -4.9e-324, 1e308, -1e308};
    const double times_ms[] = {0.0, 4.0, 15.0, 5000.0};
    for (const double value : values) {
        for (const double time_ms : times_ms) {
            SCOPED_TRACE(value);
            SCOPED_TRACE(time_ms);
            ParameterSmoother smoother(value, time_ms, 48000.0);
            ASSERT_EQ(bits(smoother.current()), bits(smoother.target()));
            const double c = smoother.coefficient();

            ParameterSmoother plain = smoother;
            const double stepped = one_pole_step(value, value, c);
            EXPECT_EQ(bits(plain.advance_one()), bits(stepped));
            EXPECT_EQ(bits(plain.current()), bits(stepped));

            // The landing step snaps within 1e-7 of the target.
            ParameterSmoother landing = smoother;
            // The snap takes the target itself, so a resting -0 stays -0 here although the plain
            // step gives +0. The limit is absolute: near 1e308 neighbouring doubles lie about
            // 2e292 apart, so a step that is off by one rounding is not snapped.
            const double landed = std::fabs(stepped - value) <= 1e-7 ? value : stepped;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(landing.step_snapped()),
                      std::bit_cast<std::uint32_t>(static_cast<float>(landed)));
            EXPECT_EQ(bits(landing.current()), bits(landed));

            // The fade to silence lands on +0 near a zero target.
            ParameterSmoother fading = smoother;
            // Silence needs a zero target, of either sign: 1e-300 is far below 1e-9 but keeps the
            // plain step. For -0 both the value and the target become +0, as the last check
            // expects.
            const bool silent = value == 0.0 && std::fabs(stepped) < 1e-9;
            const double faded = silent ? 0.0 : stepped;
            EXPECT_EQ(bits(fading.step_to_zero()), bits(faded));
            EXPECT_EQ(bits(fading.current()), bits(faded));
            EXPECT_EQ(bits(fading.target()), bits(silent ? 0.0 : value));
        }
    }
}

TEST(ParameterSmoother, StepsNeverAllocate) {
    ParameterSmoother smoother(1.0, gain_smoothing_ms, 48000.0);
    ASSERT_TRUE(smoother.set_target(2.0));
    double sink = 0.0;
    // The smoother is built and given its target outside the counted lambda, so just the stepping
    // is measured. Summing into sink gives the results a use, and the check on it confirms that
    // the steps ran.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 256; ++n) {
            sink += smoother.advance_one();
        }
        sink += smoother.advance(256);
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_GT(sink, 0.0);
}

} // namespace smoothing_parameter_smoother_test
} // namespace
