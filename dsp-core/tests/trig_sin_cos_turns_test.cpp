// Rigorous sine and cosine in turns: the exact quarter turns, containment of
// 113-bit reference values at points and over intervals, the width rules and
// the refusals.
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {
namespace trig_sin_cos_turns_test {

using dsp_core::Enclosure;
using dsp_core::trig::sin_cos_turns;
using dsp_core::trig::SinCos;
using namespace dsp_core::testing;

TEST(SinCosTurns, PiIsTheTwoNeighboursOfPi) {
    const std::optional<Enclosure>& pi = dsp_core::trig::ensure_pi_bounds();
    ASSERT_TRUE(pi.has_value());
    // These bit patterns are adjacent doubles: the lower is the double nearest to π and lies below
    // it, the upper is the next one above.
    EXPECT_EQ(bits(pi->lower), 0x400921FB54442D18U);
    EXPECT_EQ(bits(pi->upper), 0x400921FB54442D19U);
    EXPECT_TRUE(encloses(*pi, quad_pi()));
    // Equal addresses show that both calls hand out the same stored object, not two equal values.
    EXPECT_EQ(&dsp_core::trig::ensure_pi_bounds(), &pi) << "initialised once";
    const std::optional<Enclosure> two_pi = dsp_core::trig::two_pi_bounds();
    ASSERT_TRUE(two_pi.has_value());
    // Doubling is exact in binary64, so the bounds are expected one step further out than the
    // product itself requires.
    EXPECT_TRUE(same_bits(*two_pi, {down(2 * pi->lower), up(2 * pi->upper)}));
}

// Both ends are equal and fall on a quarter turn, where sine and cosine are exactly 0, 1 or -1, so
// the enclosures must have no width.
TEST(SinCosTurns, WholeQuarterTurnsAreExact) {
    struct Case {
        double turns;
        SinCos expected;
    };
    // Each expected pair is sine, then cosine. Whole turns drop out: 2.5 acts as 0.5, and -3.75 +
    // 4 = 0.25 gives sine 1 and cosine 0. 1e15 is a whole number of turns, and minus zero answers
    // as zero does.
    const Case cases[] = {
        {0.0, {{0, 0}, {1, 1}}},    {0.25, {{1, 1}, {0, 0}}},    {0.5, {{0, 0}, {-1, -1}}},
        {0.75, {{-1, -1}, {0, 0}}}, {-0.25, {{-1, -1}, {0, 0}}}, {-0.5, {{0, 0}, {-1, -1}}},
        {2.5, {{0, 0}, {-1, -1}}},  {-3.75, {{1, 1}, {0, 0}}},   {1e15, {{0, 0}, {1, 1}}},
        {-0.0, {{0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        const std::optional<SinCos> r = sin_cos_turns(c.turns, c.turns);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(same_bits(r->sine, c.expected.sine));
        EXPECT_TRUE(same_bits(r->cosine, c.expected.cosine));
    }
}

// sin(2πx), cos(2πx) in 113-bit arithmetic, from the exact binary64 x.
quad reference_sine(double x) {
    // Converting a binary64 value to quad is exact, so the rounding left in the angle is that of
    // 113-bit arithmetic, far finer than the enclosures under test.
    return sinq(2 * quad_pi() * static_cast<quad>(x));
}
quad reference_cosine(double x) {
    return cosq(2 * quad_pi() * static_cast<quad>(x));
}

TEST(SinCosTurns, PointsEncloseTheReferenceValuesNarrowly) {
    struct Case {
        double turns;
        double widest;
    };
    // The points include 0.375, halfway between two quarter turns, values such as 123.456 and -7.3
    // with whole turns to remove, and a tiny 1e-300. The allowed width is absolute, not relative
    // to the sine.
    const Case cases[] = {
        {0.1, 6e-15},    {0.375, 6e-15},   {-0.125, 6e-15}, {0.2, 6e-15},
        {0.9999, 6e-15}, {123.456, 6e-15}, {-7.3, 6e-15},   {1e-300, 6e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        const std::optional<SinCos> r = sin_cos_turns(c.turns, c.turns);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(encloses(r->sine, reference_sine(c.turns)));
        EXPECT_TRUE(encloses(r->cosine, reference_cosine(c.turns)));
        EXPECT_LE(r->sine.upper - r->sine.lower, c.widest);
        EXPECT_LE(r->cosine.upper - r->cosine.lower, c.widest);
    }
    // The price of widening every step of the series: about 4e-15 (some
    // forty units in the last place) at 0.1 turn.
    const SinCos tenth = *sin_cos_turns(0.1, 0.1);
    for (const Enclosure& e : {tenth.sine, tenth.cosine}) {
        // The width is bounded from below too, so a change in how the series widens shows up here
        // even if the enclosures become tighter.
        EXPECT_GT(e.upper - e.lower, 3e-15);
        EXPECT_LT(e.upper - e.lower, 5e-15);
    }
    const SinCos three_eighths = *sin_cos_turns(0.375, 0.375);
    // 0.375 turn is 135 degrees: sine and cosine have the same size but opposite signs, so a wrong
    // quadrant would show.
    EXPECT_NEAR(three_eighths.sine.lower, 0.70710678118654752, 1e-14);
    EXPECT_NEAR(three_eighths.cosine.upper, -0.70710678118654752, 1e-14);
}

TEST(SinCosTurns, IntervalsEncloseEveryPointInside) {
    std::mt19937_64 random(102);
    std::uniform_real_distribution<double> start(-5.0, 5.0);
    std::uniform_real_distribution<double> width(0.0, 0.3);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        const double a = start(random);
        // Widths run up to 0.3 turn, so the trials cover both computed bounds and the full [-1, 1]
        // given from a quarter turn on.
        const double b = a + width(random);
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        const std::optional<SinCos> r = sin_cos_turns(a, b);
        ASSERT_TRUE(r.has_value());
        for (int k = 0; k <= 8; ++k) {
            // The last sample is the end b itself, since the random fraction stays below 1 and
            // need not reach it.
            const double x = k == 8 ? b : a + (b - a) * fraction(random);
            EXPECT_TRUE(encloses(r->sine, reference_sine(x)));
            EXPECT_TRUE(encloses(r->cosine, reference_cosine(x)));
        }
        for (const Enclosure& e : {r->sine, r->cosine}) {
            EXPECT_GE(e.lower, -1.0);
            EXPECT_LE(e.upper, 1.0);
        }
    }
}

TEST(SinCosTurns, WidthRulesAndRefusals) {
    const std::optional<SinCos> hundredth = sin_cos_turns(0.0, 0.01);
    ASSERT_TRUE(hundredth.has_value());
    // 0.01 turn is about 0.0628 radian. The bounds are the values at the start widened by that
    // whole angle on both sides: 0 ± 0.0628 for the sine, although the true sine does not go below
    // 0 here, and 1 - 0.0628 = 0.9372 for the cosine.
    EXPECT_NEAR(hundredth->sine.lower, -0.0628, 1e-4);
    EXPECT_NEAR(hundredth->sine.upper, 0.0628, 1e-4);
    EXPECT_NEAR(hundredth->cosine.lower, 0.9372, 1e-4);
    EXPECT_EQ(hundredth->cosine.upper, 1.0) << "clamped";

    const Enclosure unit{-1.0, 1.0};
    // A width of exactly 0.25 already gives the full range. For the last pair b - a overflows to
    // infinity, yet both ends are finite, so the answer is [-1, 1] and not a refusal.
    for (const auto& [a, b] : {std::pair{0.0, 0.3}, std::pair{0.0, 0.25}, std::pair{-2.0, 7.0},
                               std::pair{-max_finite, max_finite}}) {
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        const std::optional<SinCos> r = sin_cos_turns(a, b);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(same_bits(r->sine, unit));
        EXPECT_TRUE(same_bits(r->cosine, unit));
    }

    // Reversed ends, ends that are not numbers and infinite ends give no value, in contrast to
    // wide finite intervals.
    const std::pair<double, double> refused[] = {
        {0.2, 0.1}, {1.0, 0.9}, {qnan, 0.0}, {0.0, qnan}, {0.0, inf}, {-inf, 0.0},
    };
    for (const auto& [a, b] : refused) {
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        EXPECT_FALSE(sin_cos_turns(a, b).has_value());
    }
    // The overload taking an enclosure must follow the same order rule and return the same result
    // as the two-argument form.
    EXPECT_FALSE(sin_cos_turns(Enclosure{0.2, 0.1}).has_value());
    EXPECT_EQ(sin_cos_turns(Enclosure{0.1, 0.2}), sin_cos_turns(0.1, 0.2));
}

} // namespace trig_sin_cos_turns_test
} // namespace
