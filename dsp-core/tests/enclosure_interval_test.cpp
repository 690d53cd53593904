// Outward-rounded enclosure arithmetic: the outward step, each operation's
// rules for zeros, infinities, NaN and reversed bounds, and containment of the
// exact results of random operands.
#include <dsp_core/enclosure/interval.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {
namespace enclosure_interval_test {

using dsp_core::Enclosure;
namespace interval = dsp_core::interval;
using namespace dsp_core::testing;

// The answer wherever no tighter bounds can be given, such as after a NaN or a divisor that
// touches zero.
const Enclosure whole{-inf, inf};

TEST(Interval, OutwardStepWorksOnTheBitPattern) {
    struct Case {
        double x;
        double down;
        double up;
    };
    // Both zeros must step to the same neighbours although their bit patterns are far apart, so a
    // plain integer increment would not do. Stepping -tiny up keeps the sign and gives -0.0, and
    // an infinity stays put when stepped further out but returns to the largest finite value when
    // stepped inward.
    const Case cases[] = {
        {0.0, -tiny, tiny},
        {-0.0, -tiny, tiny},
        {1.0, down(1.0), up(1.0)},
        {-1.0, down(-1.0), up(-1.0)},
        {tiny, 0.0, 2 * tiny},
        {-tiny, -2 * tiny, -0.0},
        {max_finite, down(max_finite), inf},
        {-max_finite, -inf, up(-max_finite)},
        {inf, max_finite, inf},
        {-inf, -inf, -max_finite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Bits are compared because == would accept 0.0 for -0.0.
        EXPECT_EQ(bits(interval::next_down(c.x)), bits(c.down));
        EXPECT_EQ(bits(interval::next_up(c.x)), bits(c.up));
    }
    EXPECT_TRUE(std::isnan(interval::next_down(qnan)));
    EXPECT_TRUE(std::isnan(interval::next_up(qnan)));
    // A literal pattern, the sign bit plus the lowest significand bit, ties the step to the format
    // itself instead of to the test helpers.
    EXPECT_EQ(bits(interval::next_down(0.0)), 0x8000000000000001U);
}

using Binary = std::function<Enclosure(Enclosure, Enclosure)>;

TEST(Interval, BinaryOperationsWidenEveryResultOutward) {
    struct Case {
        const char* name;
        Binary op;
        Enclosure x;
        Enclosure y;
        Enclosure expected;
    };
    // Stored as std::function objects so that each row can name its operation and one loop can run
    // them all.
    const Binary add = interval::add;
    const Binary sub = interval::sub;
    const Binary mul = interval::mul;
    const Binary div = interval::div;
    const Binary add0 = interval::add_exact_zero;
    const Binary mul0 = interval::mul_exact_zero;
    // Bounds are formed first and stepped outward afterwards. For {-2, 3} times {-5, 4} the four
    // products are 10, -8, -15 and 12, so the result is {down(-15), up(12)}. For {1, 2} minus
    // {0.5, 1} the lower bound is 1 - 1 and the upper 2 - 0.5. Any NaN formed on the way, as from
    // inf - inf or 0 times inf, gives the whole line, and so does a divisor with a zero bound of
    // either sign.
    const Case cases[] = {
        {"exact sums still widen", add, {1, 1}, {2, 2}, {down(3), up(3)}},
        {"zero plus zero is two subnormals wide", add, {0, 0}, {0, 0}, {-tiny, tiny}},
        {"opposite infinities in one sum", add, {-inf, 1}, {inf, 2}, whole},
        {"an infinite lower bound steps to the largest finite",
         add,
         {inf, inf},
         {1, 1},
         {max_finite, inf}},
        {"overflow of a sum", add, {1, max_finite}, {1, max_finite}, {down(2), inf}},
        {"a NaN bound", add, {qnan, 1}, {1, 1}, whole},
        {"sums of reversed bounds that stay reversed", add, {3, 1}, {0, 0}, whole},
        {"difference takes the far bounds", sub, {1, 2}, {0.5, 1}, {down(0), up(1.5)}},
        {"difference of equal infinities", sub, {inf, inf}, {inf, inf}, whole},
        {"zero times the whole line", mul, {0, 0}, {-inf, inf}, whole},
        {"signs mixed on both sides", mul, {-2, 3}, {-5, 4}, {down(-15), up(12)}},
        {"by one still widens", mul, {2, 3}, {1, 1}, {down(2), up(3)}},
        {"a NaN factor", mul, {1, 2}, {qnan, qnan}, whole},
        {"an infinite factor away from zero", mul, {1, 2}, {1, inf}, {down(1), inf}},
        {"divisor from zero up", div, {1, 2}, {0, 4}, whole},
        {"divisor up to minus zero", div, {1, 2}, {-1, -0.0}, whole},
        {"divisor exact zero", div, {1, 2}, {0, 0}, whole},
        {"divisor from minus zero", div, {1, 2}, {-0.0, 5}, whole},
        {"divisor ending at zero", div, {1, 2}, {-3, 0}, whole},
        {"plain quotient", div, {1, 2}, {4, 8}, {down(0.125), up(0.5)}},
        {"negative divisor", div, {1, 2}, {-4, -2}, {down(-1), up(-0.25)}},
        {"a zero dividend", div, {0, 0}, {2, 3}, {-tiny, tiny}},
        {"infinite over infinite", div, {inf, inf}, {1, inf}, whole},
        {"a NaN divisor bound", div, {1, 2}, {qnan, 1}, whole},
        {"exact-zero sum returns the other unchanged", add0, {0, 0}, {0, 0}, {0, 0}},
        {"exact-zero sum on the left", add0, {-0.0, 0}, {1, 2}, {1, 2}},
        {"exact-zero sum on the right", add0, {1, 2}, {0, 0}, {1, 2}},
        {"exact-zero sum before NaN", add0, {0, 0}, {qnan, 1}, {qnan, 1}},
        {"exact-zero sum keeps reversed bounds", add0, {0, 0}, {3, 1}, {3, 1}},
        {"exact-zero sum otherwise adds", add0, {1, 1}, {2, 2}, {down(3), up(3)}},
        {"exact-zero product against the whole line", mul0, {0, 0}, {-inf, inf}, {0, 0}},
        {"exact-zero product on the right, before NaN", mul0, {qnan, 1}, {-0.0, -0.0}, {0, 0}},
        {"exact-zero product otherwise multiplies", mul0, {-2, 3}, {-5, 4}, {down(-15), up(12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_bits(c.op(c.x, c.y), c.expected));
    }
    // The zero factor here is -0.0, so the sign is checked separately: the product must be a fresh
    // +0 and not a copy of the operand.
    EXPECT_EQ(bits(interval::mul_exact_zero({qnan, 1}, {-0.0, -0.0}).lower), bits(0.0))
        << "the exact-zero product is +0";
}

TEST(Interval, NegationIsExactForFiniteOperands) {
    struct Case {
        const char* name;
        Enclosure x;
        Enclosure expected;
    };
    // Flipping a sign is exact, so finite ordered bounds are swapped and negated without widening.
    // Any other operand takes the widening route, which also moves its finite bound: {1, inf}
    // becomes {-inf, up(-1)}, not {-inf, -1}.
    const Case cases[] = {
        {"finite", {1, 2}, {-2, -1}},
        {"a point", {5, 5}, {-5, -5}},
        {"reversed bounds are ordered and widened", {2, 1}, {down(-2), up(-1)}},
        {"an infinite bound", {1, inf}, {-inf, up(-1)}},
        {"the whole line", whole, whole},
        {"a NaN bound", {qnan, 1}, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_bits(interval::neg(c.x), c.expected));
    }
    // On a finite ordered operand the checked form gives the unwidened result too.
    EXPECT_TRUE(same_bits(interval::neg_checked({-1, 3}), {-3, 1}));
}

TEST(IntervalDeathTest, CheckedNegationOfANonFiniteOperandIsAProgramFault) {
    // Reversed bounds count as a fault here even though both are finite; these are the kinds of
    // operand for which neg gives up exactness.
    const Enclosure operands[] = {{1, inf}, {qnan, 1}, {2, 1}};
    for (const Enclosure& x : operands) {
        SCOPED_TRACE(debug_text(x));
        EXPECT_DEATH((void)interval::neg_checked(x), "a checked negation has a finite operand");
    }
}

TEST(Interval, ScalingShortCutsExactZeros) {
    struct Case {
        const char* name;
        Enclosure x;
        double s;
        Enclosure expected;
    };
    // The zero test comes before any multiplication, so {0, 0} scaled by NaN or infinity is still
    // {0, 0}. {0, 1} is not an exact zero, so scaling it by infinity forms 0 times inf, a NaN, and
    // ends as the whole line. With -3 the products are -3 and -6, which must trade places to stay
    // ordered.
    const Case cases[] = {
        {"a negative scalar swaps the bounds", {1, 2}, -3, {down(-6), up(-3)}},
        {"scalar zero", {1, 2}, 0.0, {0, 0}},
        {"scalar minus zero", {1, 2}, -0.0, {0, 0}},
        {"exact-zero operand and a NaN scalar", {0, 0}, qnan, {0, 0}},
        {"exact-zero operand and an infinite scalar", {-0.0, 0}, inf, {0, 0}},
        {"a NaN scalar", {1, 2}, qnan, whole},
        {"a zero bound times infinity", {0, 1}, inf, whole},
        {"exact scaling still widens", {1, 2}, 2, {down(2), up(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_bits(interval::scale_exact_zero(c.x, c.s), c.expected));
    }
}

TEST(Interval, MidpointAndRadiusCoverTheOperand) {
    struct Case {
        const char* name;
        Enclosure x;
        double midpoint;
        double radius;
    };
    // The radius is stepped up after it is formed: {1, 3} gives 1 and then up(1), and a point
    // gives 0 and then tiny. Halving each bound before adding keeps the midpoint of the largest
    // finite pair at 0, but its radius, max_finite, steps up to infinity. Where no midpoint exists
    // the pair is NaN with an infinite radius.
    const Case cases[] = {
        {"symmetric", {1, 3}, 2, up(1)},
        {"a point keeps a subnormal radius", {5, 5}, 5, tiny},
        {"the largest finite bounds do not overflow the midpoint",
         {-max_finite, max_finite},
         0,
         inf},
        {"the whole line", whole, qnan, inf},
        {"a NaN bound", {qnan, 1}, qnan, inf},
        {"reversed bounds have no radius", {5, 1}, qnan, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const interval::MidpointRadius mr = interval::midpoint_radius(c.x);
        // Only the NaN property is checked, since the payload bits are not part of the rule.
        if (std::isnan(c.midpoint)) {
            EXPECT_TRUE(std::isnan(mr.midpoint));
        } else {
            EXPECT_EQ(bits(mr.midpoint), bits(c.midpoint));
        }
        EXPECT_EQ(bits(mr.radius), bits(c.radius));
        EXPECT_GE(mr.radius, 0.0);
    }
}

TEST(Interval, SubnormalOperandsKeepTheirRadiusAroundAHalvedMidpoint) {
    const Enclosure x{tiny, tiny};
    const interval::MidpointRadius mr = interval::midpoint_radius(x);
    // 0.5·tiny + 0.5·tiny rounds to 0 + 0 (ties to even), outside the bounds.
    EXPECT_EQ(mr.midpoint, 0.0);
    EXPECT_LE(mr.midpoint - mr.radius, x.lower);
    // This is the binding check: with the midpoint at 0 the radius must reach tiny, while the
    // lower bound is met by any non-negative radius.
    EXPECT_GE(mr.midpoint + mr.radius, x.upper);
}

// Random finite operands of mixed magnitude and sign: each result contains the
// exact result of every combination of bounds, computed in 113-bit arithmetic
// (exact for products, and far closer than one binary64 unit for the rest).
TEST(Interval, ResultsEncloseTheExactValues) {
    // The fixed seed repeats the same trials on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(82);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    const auto draw = [&] {
        // Magnitudes stay within 2^60, so sums and products cannot overflow and hide a bad bound
        // behind an infinity.
        return std::ldexp(mantissa(random), exponent(random));
    };
    const auto draw_enclosure = [&] {
        const double a = draw();
        const double b = draw();
        return Enclosure{std::min(a, b), std::max(a, b)};
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const Enclosure x = draw_enclosure();
        Enclosure y = draw_enclosure();
        // Folding {-5, 2} gives {5, 2}, which the next line sorts to {2, 5}. Odd trials keep
        // divisors that straddle zero, so both branches of the quotient check below are exercised.
        if (trial % 2 == 0 && y.lower < 0 && y.upper > 0) {
            y.lower = std::fabs(y.lower); // divisors away from zero on every other trial
            y = {std::min(y.lower, y.upper), std::max(y.lower, y.upper)};
        }
        SCOPED_TRACE(debug_text(x) + " with " + debug_text(y));
        // The bounds are enough: each operation is monotonic in either operand over these ranges,
        // so its extremes lie at combinations of bounds.
        for (const double a : {x.lower, x.upper}) {
            for (const double c : {y.lower, y.upper}) {
                const quad qa = a;
                const quad qc = c;
                EXPECT_TRUE(encloses(interval::add(x, y), qa + qc));
                EXPECT_TRUE(encloses(interval::sub(x, y), qa - qc));
                EXPECT_TRUE(encloses(interval::mul(x, y), qa * qc));
                const Enclosure q = interval::div(x, y);
                // A divisor range that contains zero has no bounded quotient, so exactly the whole
                // line is required there and not mere containment.
                if (!(y.lower <= 0 && y.upper >= 0)) {
                    EXPECT_TRUE(encloses(q, qa / qc));
                } else {
                    EXPECT_TRUE(same_bits(q, whole));
                }
                EXPECT_TRUE(encloses(interval::scale_exact_zero(x, c), qa * qc));
            }
        }
        const interval::MidpointRadius mr = interval::midpoint_radius(x);
        // These sums are themselves rounded in binary64, so the radius has to cover the operand
        // even after that rounding.
        EXPECT_LE(mr.midpoint - mr.radius, x.lower);
        EXPECT_GE(mr.midpoint + mr.radius, x.upper);
    }
}

} // namespace enclosure_interval_test
} // namespace
