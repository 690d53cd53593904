// Quadrature cell moments: the plain rule widened by its a-priori bound holds
// the exact moments of random cells and paths; the trivial cases, the upward
// arithmetic and the refusals.
#include <dsp_core/moments/quadrature.hpp>

#include "enclosure_testing.hpp"
#include "moments_testing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {
namespace moments_quadrature_test {

using dsp_core::Enclosure;
using dsp_core::FrameCell;
using dsp_core::MomentSet;
namespace affine_moments = dsp_core::affine_moments;
using namespace dsp_core::testing;

// Y bounds the cell's values on [0, 1] and Z its slope there.
struct Scales {
    double y;
    double z;
};

Scales scales_of(const FrameCell& cell) {
    Scales s{0, 0};
    // On [0, 1] no power of x exceeds 1, so the sum of |c_k| bounds the value and the sum of
    // k·|c_k| bounds the slope. Coefficients 1 to 8 give Y = 36 and Z = 2 + 6 + 12 + 20 + 30 + 42
    // + 56 = 168.
    for (std::size_t k = 0; k < 8; ++k) {
        s.y += std::fabs(cell.coefficients[k]);
        s.z += static_cast<double>(k) * std::fabs(cell.coefficients[k]);
    }
    // The sums above round to nearest and may fall slightly short; the small factor and the step
    // upward make up for that, so both stay upper bounds.
    return {up(s.y * (1 + 1e-15)), up(s.z * (1 + 1e-15))};
}

TEST(QuadratureMoments, HoldTheExactMomentsOfRandomCellsAndPaths) {
    std::mt19937_64 random(103);
    for (int trial = 0; trial < 200; ++trial) {
        const auto [cell, x0, x1, y0, y1] = random_cell_path(random, 2.0);
        const Scales s = scales_of(cell);
        // Every third trial uses exact path ends; the others widen x0, x1 and y1 by 1e-10, capped
        // at 1, while y0 stays a point.
        const double spread = trial % 3 == 0 ? 0.0 : 1e-10;
        SCOPED_TRACE(trial);
        const std::optional<MomentSet> m = affine_moments::weighted_cell_moments(
            cell, s.y, s.z, {x0, std::min(1.0, x0 + spread)}, {x1, std::min(1.0, x1 + spread)},
            {y0, y0}, {y1, std::min(1.0, y1 + spread)});
        ASSERT_TRUE(m.has_value());
        EXPECT_TRUE(encloses(*m, path_moments(cell, x0, x1, y0, y1)));
        // The path through the upper ends is just as possible as the one through the lower ends,
        // so its moments must lie inside too.
        EXPECT_TRUE(
            encloses(*m, path_moments(cell, std::min(1.0, x0 + spread), std::min(1.0, x1 + spread),
                                      y0, std::min(1.0, y1 + spread))));
    }
}

TEST(QuadratureMoments, TrivialCases) {
    const FrameCell zero{};
    // The scales of 1 and the wide positions would normally widen the result; an all-zero cell
    // still gives exact zeros.
    EXPECT_TRUE(same_bits(*affine_moments::weighted_cell_moments(zero, 1, 1, {0.1, 0.2}, {0.3, 0.4},
                                                                 {0.2, 0.2}, {0.5, 0.5}),
                          MomentSet{}))
        << "an all-zero cell";
    // No width: every moment is the bound around 0, which without value scale
    // is 128 subnormals.
    const FrameCell cell{{1, 2, 3, 4, 5, 6, 7, 8}};
    // The scales are taken as the caller gives them: 0 and 0 are accepted here although the cell
    // is not zero.
    const MomentSet flat = *affine_moments::weighted_cell_moments(
        cell, 0, 0, {0.5, 0.5}, {0.5, 0.5}, {0.3, 0.3}, {0.3, 0.3});
    for (const Enclosure& e : flat) {
        EXPECT_TRUE(same_bits(e, {down(-128 * tiny), up(128 * tiny)}));
    }
    // 36 and 168 are the true value and slope scales of coefficients 1 to 8.
    const MomentSet scaled = *affine_moments::weighted_cell_moments(
        cell, 36, 168, {0.5, 0.5}, {0.5, 0.5}, {0.3, 0.3}, {0.3, 0.3});
    for (const Enclosure& e : scaled) {
        // The midpoints of the two fractions coincide, so the rule itself adds nothing and the
        // bound lies evenly around 0.
        EXPECT_EQ(e.lower, -e.upper);
        EXPECT_GT(e.upper, 128 * tiny) << "the time uncertainty times Y";
        EXPECT_LT(e.upper, 1e-12);
    }
}

TEST(QuadratureMoments, UpwardArithmetic) {
    // A zero factor gives exactly 0, even against infinity, where plain multiplication would give
    // NaN.
    EXPECT_EQ(affine_moments::mul_up(0.0, inf), 0.0);
    // The product 1.5 is exact, yet the result is still one step higher: rounding up is
    // unconditional once neither factor is zero. Sums behave the same way, while adding a zero of
    // either sign returns the other operand unchanged.
    EXPECT_EQ(affine_moments::mul_up(3.0, 0.5), up(1.5));
    EXPECT_EQ(affine_moments::add_up(0.0, 2.0), 2.0);
    EXPECT_EQ(affine_moments::add_up(2.0, -0.0), 2.0);
    EXPECT_EQ(affine_moments::add_up(1.0, 1.0), up(2.0));
    // Even a radius of zero is padded, so an exactly known position still carries some
    // uncertainty.
    EXPECT_EQ(affine_moments::padded_radius(0.0), up(0x1p-53 + 4.440892098500627e-16));
    EXPECT_GT(affine_moments::padded_radius(1e-3), 1e-3);
    EXPECT_EQ(affine_moments::quadrature_error_bound(0, 0, 0, 0, 0, 0), 128 * tiny);
}

TEST(QuadratureMoments, Refusals) {
    const FrameCell cell{{1, 0, 0, 0, 0, 0, 0, 0}};
    FrameCell infinite = cell;
    infinite.coefficients[3] = inf;
    // Each coefficient is finite and the scales passed with it are only 1, but at position 1 the
    // two add up beyond the largest double. Only the evaluated values can reveal this.
    FrameCell overflowing{{max_finite, max_finite, 0, 0, 0, 0, 0, 0}};
    struct Case {
        const char* name;
        FrameCell cell;
        double y;
        double z;
        Enclosure x0, x1, y0, y1;
    };
    // Order is judged by midpoints as well: y0 = [0.3, 0.7] has its midpoint at 0.5, after y1 =
    // 0.4, although its lower end lies before it.
    const Case cases[] = {
        {"y0 after y1", cell, 1, 1, {0, 0}, {1, 1}, {0.6, 0.6}, {0.4, 0.4}},
        {"y0's midpoint after y1's", cell, 1, 1, {0, 0}, {1, 1}, {0.3, 0.7}, {0.4, 0.4}},
        {"x1 above 1", cell, 1, 1, {0, 0}, {1, up(1.0)}, {0.1, 0.1}, {0.4, 0.4}},
        {"y0 below 0", cell, 1, 1, {0, 0}, {1, 1}, {-1e-300, 0.1}, {0.4, 0.4}},
        {"Y not finite", cell, qnan, 1, {0, 0}, {1, 1}, {0.1, 0.1}, {0.4, 0.4}},
        {"Z infinite", cell, 1, inf, {0, 0}, {1, 1}, {0.1, 0.1}, {0.4, 0.4}},
        {"an infinite coefficient", infinite, 1, 1, {0, 0}, {1, 1}, {0.1, 0.1}, {0.4, 0.4}},
        {"the bound overflows",
         cell,
         max_finite,
         max_finite,
         {0, 0.5},
         {1, 1},
         {0.1, 0.1},
         {0.4, 0.4}},
        {"values overflow", overflowing, 1, 1, {1, 1}, {1, 1}, {0.1, 0.1}, {0.4, 0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(affine_moments::weighted_cell_moments(c.cell, c.y, c.z, c.x0, c.x1, c.y0, c.y1)
                         .has_value());
    }
    // A range whose lower end exceeds its upper end is a programming error and ends the program,
    // unlike the refusals above, which return no value.
    EXPECT_DEATH((void)affine_moments::weighted_cell_moments(cell, 1, 1, {0.6, 0.4}, {1, 1},
                                                             {0.1, 0.1}, {0.4, 0.4}),
                 "a clamped midpoint is taken of an ordered range");
}

} // namespace moments_quadrature_test
} // namespace
