// The degree-7 Bernstein basis over an interval parameter: containment of the
// exact basis values, the exact zeros at the ends, the non-negative product
// and the refusals.
#include <dsp_core/gauss16/bernstein7.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {
namespace gauss16_bernstein7_test {

using dsp_core::Enclosure;
namespace bernstein7 = dsp_core::bernstein7;
using namespace dsp_core::testing;

quad basis_value(unsigned i, quad t) {
    // The coefficient comes from the table under test, so containment alone would not expose a
    // wrong entry. The partition-of-unity check below does, because the eight values would no
    // longer sum to 1.
    const quad c = bernstein7::binomials[i];
    // At t = 0 the first power for i = 0 is 0 to the 0, which powq gives as 1, so B0 is 1 there as
    // it should be.
    return c * powq(t, static_cast<quad>(i)) * powq(1 - t, static_cast<quad>(7 - i));
}

TEST(Bernstein7, BasisEnclosesEveryValueOverTheInterval) {
    std::mt19937_64 random(128);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        double a = unit(random);
        double b = unit(random);
        // The draws come in no particular order, and this test is about ordered intervals;
        // reversed ones have their own check below.
        if (a > b) {
            std::swap(a, b);
        }
        if (trial % 4 == 0) {
            b = a; // points too
        }
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        const std::optional<bernstein7::Basis> basis = bernstein7::basis_enclosure(a, b);
        ASSERT_TRUE(basis.has_value());
        for (int k = 0; k <= 4; ++k) {
            // Five evenly spaced points from a to b, formed in quad so the sample position adds no
            // binary64 rounding error.
            const quad t = a + (static_cast<quad>(b) - a) * k / 4;
            quad sum = 0;
            for (unsigned i = 0; i < 8; ++i) {
                EXPECT_TRUE(encloses((*basis)[i], basis_value(i, t))) << "B" << i;
                // Outward rounding could push a bound just below 0 or above 1; the basis has to
                // stay within [0, 1] regardless.
                EXPECT_GE((*basis)[i].lower, 0.0);
                EXPECT_LE((*basis)[i].upper, 1.0);
                sum += basis_value(i, t);
            }
            // The sum is (t + (1 - t))^7, which is 1 for any t. This checks the reference values,
            // not the enclosures.
            EXPECT_LT(fabsq(sum - 1), static_cast<quad>(1e-30)) << "partition of unity";
        }
    }
}

TEST(Bernstein7, EndsAndMiddle) {
    const bernstein7::Basis at_zero = *bernstein7::basis_enclosure(0.0, 0.0);
    // Only the upper bound is pinned to 1; the lower one may sit slightly below because of outward
    // rounding.
    EXPECT_LE(at_zero[0].lower, 1.0);
    EXPECT_EQ(at_zero[0].upper, 1.0) << "clamped to 1";
    for (unsigned i = 1; i < 8; ++i) {
        // Each of these has a factor t, whose upper bound is zero. The comparison is by bits, so a
        // bound of -0.0 would fail.
        EXPECT_TRUE(same_bits(at_zero[i], {0.0, 0.0})) << "B" << i;
    }
    // At t = 1, 1 - t is [-tiny, tiny] clamped to [0, tiny]: its powers are a
    // few subnormals, not exact zeros.
    const bernstein7::Basis at_one = *bernstein7::basis_enclosure(1.0, 1.0);
    EXPECT_TRUE(encloses(at_one[7], 1));
    for (unsigned i = 0; i < 7; ++i) {
        EXPECT_EQ(at_one[i].lower, 0.0) << "B" << i;
        // The limit is about two thousand times the smallest subnormal, which leaves room for a
        // binomial factor of 35 and repeated outward steps.
        EXPECT_LT(at_one[i].upper, 1e-320) << "B" << i;
    }
    const bernstein7::Basis middle = *bernstein7::basis_enclosure(0.5, 0.5);
    // C(7, 3) and C(7, 4) are both 35, and all seven factors are 1/2, giving 35/2^7 for the two
    // middle functions.
    const quad thirty_five_128ths = static_cast<quad>(35) / 128;
    EXPECT_TRUE(encloses(middle[3], thirty_five_128ths));
    EXPECT_TRUE(encloses(middle[4], thirty_five_128ths));
}

TEST(Bernstein7, NonNegativeProducts) {
    struct Case {
        const char* name;
        Enclosure x;
        Enclosure y;
        Enclosure expected;
    };
    // In the first row 0 times inf would be NaN, yet the result is exactly zero because one upper
    // bound is zero. In the last row 2 × 0.5 and 3 × 0.5 are exact, but the bounds still move one
    // step outward, to down(1.0) and up(1.5).
    const Case cases[] = {
        {"an upper bound of zero", {0.0, 0.0}, {2.0, inf}, {0.0, 0.0}},
        {"an upper bound of minus zero", {3.0, 4.0}, {-1.0, -0.0}, {0.0, 0.0}},
        {"a NaN product", {0.0, 1.0}, {1.0, inf}, {0.0, inf}},
        {"outward, then raised to zero", {0.0, 2.0}, {0.5, 1.0}, {0.0, up(2.0)}},
        {"plain", {2.0, 3.0}, {0.5, 0.5}, {down(1.0), up(1.5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same_bits(bernstein7::nonnegative_product(c.x, c.y), c.expected));
    }
}

TEST(Bernstein7, RefusesParametersOutsideTheUnitInterval) {
    // The finite rows miss the unit interval by very little: up(1.0) is 1 + 2^-52, and -1e-300 is
    // so small that the trace prints it as -0.000000.
    const std::pair<double, double> refused[] = {
        {-1e-300, 0.5}, {0.5, up(1.0)}, {qnan, 0.5}, {0.5, inf}, {-inf, 0.0}};
    for (const auto& [a, b] : refused) {
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        EXPECT_FALSE(bernstein7::basis_enclosure(a, b).has_value());
    }
    // Reversed bounds are not refused: 1 - t becomes [0, 1] and the basis
    // still holds every value between them.
    const std::optional<bernstein7::Basis> reversed = bernstein7::basis_enclosure(0.75, 0.25);
    ASSERT_TRUE(reversed.has_value());
    for (unsigned i = 0; i < 8; ++i) {
        // The sample 0.5 is the midpoint of the reversed bounds 0.75 and 0.25.
        EXPECT_TRUE(encloses((*reversed)[i], basis_value(i, static_cast<quad>(0.5)))) << "B" << i;
    }
}

} // namespace gauss16_bernstein7_test
} // namespace
