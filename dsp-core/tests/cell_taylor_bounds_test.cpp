// Cell Taylor bounds: the unwidened shift at zero, exact zeros kept, the
// refusals, and containment of the exact Taylor coefficients of random cells
// over random sub-ranges.
#include <dsp_core/cell_taylor/bounds.hpp>

#include "cell_taylor_testing.hpp"
#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {
namespace cell_taylor_bounds_test {

using dsp_core::Enclosure;
using dsp_core::FrameCell;
namespace cell_taylor = dsp_core::cell_taylor;
using namespace dsp_core::testing;

// A shift by zero changes nothing, so the enclosures must have the coefficient's own bits at both
// ends, with no outward rounding. Values such as 0.1 and 1/3 would reveal a stray widening step,
// and -0.0 must behave like 0.0.
TEST(CellTaylorBounds, AtZeroTheCoefficientsThemselves) {
    const FrameCell cell{{0.1, -2.5, 3.25, 1e-300, -7.0, 0.0, 1.0 / 3.0, 9.5}};
    for (const double a : {0.0, -0.0}) {
        const std::optional<cell_taylor::CellTaylor> d = cell_taylor::bounds(cell, a, 0.0);
        ASSERT_TRUE(d.has_value());
        for (std::size_t j = 0; j < 8; ++j) {
            EXPECT_TRUE(same_bits((*d)[j], {cell.coefficients[j], cell.coefficients[j]})) << j;
        }
    }
}

TEST(CellTaylorBounds, ExactZerosAreNeverWidened) {
    const FrameCell one{{1, 0, 0, 0, 0, 0, 0, 0}};
    const cell_taylor::CellTaylor d = *cell_taylor::bounds(one, 0.25, 0.5);
    EXPECT_TRUE(same_bits(d[0], {1, 1}));
    // A constant has no higher Taylor coefficients; these zeros must stay exact for later degree
    // checks to recognise them.
    for (std::size_t j = 1; j < 8; ++j) {
        EXPECT_TRUE(same_bits(d[j], {0, 0})) << j;
    }
    const FrameCell cubic{{0, 0, 0, 2, 0, 0, 0, 0}};
    const cell_taylor::CellTaylor c = *cell_taylor::bounds(cubic, 0.5, 0.5);
    EXPECT_TRUE(same_bits(c[3], {2, 2})) << "the top coefficient is c_3 itself";
    for (std::size_t j = 4; j < 8; ++j) {
        EXPECT_TRUE(same_bits(c[j], {0, 0})) << j;
    }
    // For 2u³ at u = 0.5 the coefficients are 2·0.125 = 0.25, then 3·2·0.25 = 1.5 and 3·2·0.5 = 3.
    EXPECT_TRUE(encloses(c[0], 0.25));
    EXPECT_TRUE(encloses(c[1], 1.5));
    EXPECT_TRUE(encloses(c[2], 3));
}

// Draws cells and sub-ranges of [0, 1] and compares each enclosure with coefficients computed in
// 113-bit arithmetic at points inside the range.
TEST(CellTaylorBounds, EncloseTheExactCoefficientsOverTheSubRange) {
    std::mt19937_64 random(110);
    std::uniform_real_distribution<double> coefficient(-4.0, 4.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        FrameCell cell;
        for (double& c : cell.coefficients) {
            c = coefficient(random);
        }
        double a = unit(random);
        // Every fourth trial uses a single point, where the enclosure has only rounding to absorb.
        double b = trial % 4 == 0 ? a : unit(random);
        if (a > b) {
            std::swap(a, b);
        }
        SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b));
        const std::optional<cell_taylor::CellTaylor> d = cell_taylor::bounds(cell, a, b);
        ASSERT_TRUE(d.has_value());
        // The top coefficient does not depend on the point of expansion, so it must come back
        // unwidened.
        EXPECT_TRUE(same_bits((*d)[7], {cell.coefficients[7], cell.coefficients[7]}));
        for (int k = 0; k <= 4; ++k) {
            // Five evenly spaced points, both ends included; the step is formed in 113-bit
            // arithmetic so that u is not rounded to a double.
            const quad u = a + (static_cast<quad>(b) - a) * k / 4;
            for (std::size_t j = 0; j < 8; ++j) {
                EXPECT_TRUE(encloses((*d)[j], taylor_coefficient(cell, j, u))) << "D" << j;
            }
        }
    }
}

TEST(CellTaylorBounds, Refusals) {
    const FrameCell cell{{1, 2, 3, 4, 5, 6, 7, 8}};
    FrameCell not_a_number = cell;
    not_a_number.coefficients[5] = qnan;
    FrameCell infinite = cell;
    infinite.coefficients[0] = -inf;
    // Each coefficient is finite by itself, but at u = 1 their sum exceeds the largest double, so
    // the refusal must come from the results and not from the inputs.
    FrameCell huge{{max_finite, max_finite, max_finite, max_finite, max_finite, max_finite,
                    max_finite, max_finite}};
    struct Case {
        const char* name;
        FrameCell cell;
        double a;
        double b;
    };
    // The range limits have no tolerance: a bound barely above 1 or barely below 0 is enough for a
    // refusal.
    const Case cases[] = {
        {"b just above 1", cell, 0.5, up(1.0)},
        {"a below 0", cell, -1e-300, 0.5},
        {"a NaN coefficient", not_a_number, 0.25, 0.5},
        {"an infinite coefficient", infinite, 0.25, 0.5},
        {"a NaN bound", cell, qnan, 0.5},
        {"an infinite bound", cell, 0.25, inf},
        {"results that overflow", huge, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(cell_taylor::bounds(c.cell, c.a, c.b).has_value());
    }
}

} // namespace cell_taylor_bounds_test
} // namespace
