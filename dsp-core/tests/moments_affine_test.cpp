// Affine-moment cells: the Gauss rows table, case A by composition and the
// moment table, case B by the enclosed rule, with either kernel choice, each
// checked against exact moments; and the refusals.
#include <dsp_core/moments/affine_moments.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/moments/gauss_rule.hpp>

#include "enclosure_testing.hpp"
#include "moments_testing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {
namespace moments_affine_test {

using dsp_core::Enclosure;
using dsp_core::FrameCell;
using dsp_core::GaussRows;
using dsp_core::MomentSet;
namespace affine_moments = dsp_core::affine_moments;
namespace gauss_rule = dsp_core::gauss_rule;
using namespace dsp_core::testing;

TEST(GaussRows, TablesEncloseTheExactValues) {
    const GaussRows rows = affine_moments::build_gauss_rows();
    EXPECT_TRUE(same_bits(rows.nodes[0], {0.019855071751231856, 0.019855071751231912}));
    EXPECT_TRUE(same_bits(rows.weights[0], {0.050614268145187685, 0.05061426814518857}));
    // These bit patterns are the doubles just below and just above 1. The reciprocal 1/1 is exact,
    // yet its enclosure is still one step wide on each side, like the other entries.
    EXPECT_EQ(bits(rows.reciprocals[0].lower), 0x3FEFFFFFFFFFFFFFU);
    EXPECT_EQ(bits(rows.reciprocals[0].upper), 0x3FF0000000000001U);

    // The reference rule is computed in 113-bit arithmetic, independently of the stored constants,
    // so an enclosure that has drifted off its node or weight fails here.
    const QuadRule rule = legendre_rule(8);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(encloses(rows.nodes[i], rule.nodes[i]));
        EXPECT_TRUE(encloses(rows.weights[i], rule.weights[i]));
        EXPECT_EQ(gauss_rule::nodes[i], static_cast<double>(rule.nodes[i])) << "nearest";
        EXPECT_EQ(gauss_rule::weights[i], static_cast<double>(rule.weights[i])) << "nearest";
    }
    // The reciprocal of n sits at index n - 1, so the table runs from 1/1 at index 0 to 1/15 at
    // index 14.
    for (std::size_t n = 1; n <= 15; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(encloses(rows.reciprocals[n - 1], static_cast<quad>(1) / n));
    }
    // Entry k * 8 + m is the integral of t^m times the k-th Bernstein polynomial of degree 7 over
    // [0, 1]. In closed form that is (k+1)...(k+m) / (8·9...(8+m)), built up one factor per step
    // of m. For k = 2, m = 2 it is 3·4 / (8·9·10) = 1/60.
    for (std::size_t k = 0; k < 8; ++k) {
        quad rising = 1;
        quad denominator = 8;
        for (std::size_t m = 0; m < 8; ++m) {
            SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(m));
            if (m > 0) {
                rising *= k + m;
                denominator *= 8 + m;
            }
            EXPECT_TRUE(encloses(rows.monomial[k * 8 + m], rising / denominator));
            // The same entry is checked against direct integration, so a slip in the closed form
            // above cannot hide a matching slip in the table.
            EXPECT_TRUE(
                encloses(rows.monomial[k * 8 + m],
                         integrate([&](quad t) { return powq(t, m) * bernstein(k, t); }, 0, 1)));
        }
        // With m = 0 the integral is 1/8 for every k, and the stored bounds are its two
        // neighbouring doubles.
        EXPECT_TRUE(same_bits(rows.monomial[k * 8], {down(0.125), up(0.125)}));
    }
    const GaussRows& shared = affine_moments::shared_gauss_rows();
    EXPECT_EQ(&shared, &affine_moments::shared_gauss_rows()) << "built once";
    EXPECT_TRUE(same_bits(shared.nodes, rows.nodes));
}

// A reversed pair and a NaN bound both end the program instead of giving an empty result: bad
// constants are not an input error that a caller could handle.
TEST(GaussRulesDeathTest, ACorruptConstantIsAProgramFault) {
    EXPECT_DEATH((void)gauss_rule::checked_enclosure({0.2, 0.1}),
                 "a Gauss rule constant is a finite ordered enclosure");
    EXPECT_DEATH((void)gauss_rule::checked_enclosure({0.1, qnan}),
                 "a Gauss rule constant is a finite ordered enclosure");
}

struct Path {
    Enclosure x0;
    Enclosure x1;
    Enclosure y0;
    Enclosure y1;
};

// Only the coefficient of x^0 is set, so the cell has the value c at every position and the path
// through it does not matter.
FrameCell constant(double c) {
    return FrameCell{{c, 0, 0, 0, 0, 0, 0, 0}};
}

TEST(AffineMoments, ExactCasesWithEitherKernelChoice) {
    const GaussRows& rows = affine_moments::shared_gauss_rows();
    const quad eighth = static_cast<quad>(1) / 8;
    for (const bool use_vector : {false, true}) {
        SCOPED_TRACE(use_vector ? "four-lane kernels" : "scalar kernels");
        const std::optional<MomentSet> one =
            affine_moments::cell(rows, constant(1.0), use_vector, {0, 0}, {1, 1}, {0, 0}, {1, 1});
        ASSERT_TRUE(one.has_value());
        // The cell is 1 everywhere, so each moment is the plain integral of a degree 7 Bernstein
        // polynomial over [0, 1], which is 1/8 for all eight.
        for (const Enclosure& m : *one) {
            EXPECT_TRUE(encloses(m, eighth));
        }
        // The cell's value equals its position, and the path stays at 0.5, so each moment is 0.5 ·
        // 1/8 = 1/16.
        const FrameCell identity{{0, 1, 0, 0, 0, 0, 0, 0}};
        const std::optional<MomentSet> half = affine_moments::cell(
            rows, identity, use_vector, {0.5, 0.5}, {0.5, 0.5}, {0, 0}, {1, 1});
        ASSERT_TRUE(half.has_value());
        for (const Enclosure& m : *half) {
            EXPECT_TRUE(encloses(m, eighth / 2));
        }
        // Over part of the interval the eight integrals are no longer equal, so each one needs its
        // own reference value.
        const std::optional<MomentSet> middle = affine_moments::cell(
            rows, constant(1.0), use_vector, {0, 0}, {1, 1}, {0.25, 0.25}, {0.75, 0.75});
        ASSERT_TRUE(middle.has_value());
        std::array<quad, 8> exact;
        for (unsigned k = 0; k < 8; ++k) {
            exact[k] = integrate([k](quad z) { return bernstein(k, z); }, 0.25, 0.75);
        }
        EXPECT_TRUE(encloses(*middle, exact));
    }
}

TEST(AffineMoments, OnlyTheWholeIntervalTakesTheMomentTable) {
    const GaussRows& rows = affine_moments::shared_gauss_rows();
    const FrameCell cell{{0.3, -1.2, 0.8, 2.0, -0.5, 0.1, 0.7, -0.9}};
    const std::array<quad, 8> exact = path_moments(cell, 0, 1, 0, 1);
    for (const bool use_vector : {false, true}) {
        SCOPED_TRACE(use_vector ? "four-lane kernels" : "scalar kernels");
        const MomentSet table =
            *affine_moments::cell(rows, cell, use_vector, {0, 0}, {1, 1}, {0, 0}, {1, 1});
        EXPECT_TRUE(encloses(table, exact));
        // The lower bound -0.0 must compare equal to 0 and lead to the table as well; identical
        // bits prove that the same route was taken.
        EXPECT_TRUE(same_bits(
            *affine_moments::cell(rows, cell, use_vector, {0, 0}, {1, 1}, {-0.0, 0}, {1, 1}),
            table))
            << "a zero of either sign is exactly [0, 0]";
        // One unit short of 1 is the rule's case: other bits, the same moments
        // inside.
        const MomentSet rule =
            *affine_moments::cell(rows, cell, use_vector, {0, 0}, {1, 1}, {0, 0}, {down(1.0), 1.0});
        EXPECT_TRUE(encloses(rule, exact));
        // Both results hold the same exact moments, so only a difference in bits shows that the
        // slightly uncertain end really left the table route.
        EXPECT_FALSE(same_bits(rule, table));
    }
}

TEST(AffineMoments, RandomPathsEncloseTheExactMoments) {
    const GaussRows& rows = affine_moments::shared_gauss_rows();
    // The fixed seed gives the same 150 cells and paths on each run with the same standard
    // library, so the trial number in a failure message is enough to find the case again.
    std::mt19937_64 random(104);
    for (int trial = 0; trial < 150; ++trial) {
        const auto [cell, x0, x1, drawn_y0, drawn_y1] = random_cell_path(random, 3.0);
        double y0 = drawn_y0;
        double y1 = drawn_y1;
        // Every fifth trial covers the whole interval and so takes the moment table. Because 5 is
        // odd, these trials alternate between exact and widened positions: trial 0 has no spread,
        // trial 5 has 1e-9.
        const bool whole = trial % 5 == 0;
        if (whole) {
            y0 = 0.0;
            y1 = 1.0;
        }
        // Every other path has bounds a little wide: the exact moments of the
        // path through the lower bounds must still be inside.
        const double spread = trial % 2 == 0 ? 0.0 : 1e-9;
        // The caps keep the widened bounds acceptable: nothing may pass 1, and the upper bound of
        // y0 may not pass y1. With y0 = 0.3 and y1 = 0.3 + 5e-10 the upper bound of y0 stops at
        // y1. Whole-interval ends stay exact, since any width there would leave the table route.
        const Path path{{x0, std::min(1.0, x0 + spread)},
                        {x1, std::min(1.0, x1 + spread)},
                        whole ? Enclosure{0, 0} : Enclosure{y0, std::min(y1, y0 + spread)},
                        whole ? Enclosure{1, 1} : Enclosure{y1, std::min(1.0, y1 + spread)}};
        const std::array<quad, 8> exact = path_moments(cell, x0, x1, y0, y1);
        for (const bool use_vector : {false, true}) {
            SCOPED_TRACE(std::to_string(trial) + (use_vector ? " four-lane" : " scalar"));
            const std::optional<MomentSet> m =
                affine_moments::cell(rows, cell, use_vector, path.x0, path.x1, path.y0, path.y1);
            ASSERT_TRUE(m.has_value());
            EXPECT_TRUE(encloses(*m, exact));
        }
    }
}

// Both forms add v · binomials[k] · y^k · p^(7-k) to moment k on top of what the set already
// holds. The powers of 0.5 are exact doubles, so the reference terms start from exact factors.
TEST(AffineMoments, TermAccumulationEnclosesTheExactTermsWithEitherForm) {
    const affine_moments::Powers y{{{1, 1},
                                    {0.5, 0.5},
                                    {0.25, 0.25},
                                    {0.125, 0.125},
                                    {0.0625, 0.0625},
                                    {0.03125, 0.03125},
                                    {0.015625, 0.015625},
                                    {0.0078125, 0.0078125}}};
    affine_moments::Powers p = y;
    // Index 3 is read for moment 4 only, since the power used is 7 - k. That term therefore ranges
    // from 0.1 to 0.2 times its other factors, and both ends must lie inside.
    p[3] = {0.1, 0.2}; // an uncertain power
    MomentSet scalar{};
    scalar[5] = {max_finite, max_finite}; // a block whose sum overflows falls back
    // The copy is taken after the large start value is set, so that both forms begin from the same
    // state.
    MomentSet vector = scalar;
    const Enclosure v{2.0, 2.0};
    affine_moments::accumulate_terms(scalar, v, y, p);
    affine_moments::accumulate_terms_avx2(vector, v, y, p);
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // All factors are positive, so the lower ends give the smallest term and the upper ends
        // the largest. With a negative factor this pairing would not hold.
        quad lo = 2 * affine_moments::binomials[k] * static_cast<quad>(y[k].lower) * p[7 - k].lower;
        quad hi = 2 * affine_moments::binomials[k] * static_cast<quad>(y[k].upper) * p[7 - k].upper;
        if (k == 5) {
            // Moment 5 did not start at zero, so its start value belongs to the expected sum.
            lo += max_finite;
            hi += max_finite;
        }
        for (const MomentSet* m : {&scalar, &vector}) {
            EXPECT_TRUE(encloses((*m)[k], lo));
            EXPECT_TRUE(encloses((*m)[k], hi));
        }
    }
}

TEST(AffineMoments, Refusals) {
    const GaussRows& rows = affine_moments::shared_gauss_rows();
    FrameCell infinite = constant(1.0);
    infinite.coefficients[4] = inf;
    FrameCell not_a_number = constant(1.0);
    not_a_number.coefficients[0] = qnan;
    struct Case {
        const char* name;
        FrameCell cell;
        Path path;
    };
    // Bounds are refused as soon as one end leaves [0, 1], even by a single step as with up(1.0),
    // although the other end is valid. The infinite coefficient appears with both whole and
    // partial intervals, so that each route has to notice it.
    const Case cases[] = {
        {"x1 above 1", constant(1), {{0, 0}, {0.5, up(1.0)}, {0.2, 0.2}, {0.4, 0.4}}},
        {"x0 below 0", constant(1), {{-1e-300, 0}, {1, 1}, {0, 0}, {1, 1}}},
        {"x0 not finite", constant(1), {{0, qnan}, {1, 1}, {0, 0}, {1, 1}}},
        {"y0 above y1", constant(1), {{0, 0}, {1, 1}, {0.6, 0.6}, {0.4, 0.4}}},
        {"y1 above 1", constant(1), {{0, 0}, {1, 1}, {0.6, 0.6}, {0.8, up(1.0)}}},
        {"y0 infinite", constant(1), {{0, 0}, {1, 1}, {-inf, 0.1}, {0.8, 0.9}}},
        {"an infinite coefficient, case A", infinite, {{0, 0}, {1, 1}, {0, 0}, {1, 1}}},
        {"an infinite coefficient, case B", infinite, {{0, 0}, {1, 1}, {0.1, 0.1}, {0.9, 0.9}}},
        {"a NaN coefficient", not_a_number, {{0, 0}, {1, 1}, {0.1, 0.1}, {0.9, 0.9}}},
    };
    // Both coefficients are finite, but at position 1 the value is 1e308 + 1e308 = 2e308, beyond
    // the largest double. The refusal must therefore come from the evaluated values and not from a
    // check of the coefficients.
    FrameCell huge = constant(1e308);
    huge.coefficients[7] = 1e308;
    for (const bool use_vector : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (use_vector ? ", four-lane" : ", scalar"));
            EXPECT_FALSE(affine_moments::cell(rows, c.cell, use_vector, c.path.x0, c.path.x1,
                                              c.path.y0, c.path.y1)
                             .has_value());
        }
        EXPECT_FALSE(
            affine_moments::cell(rows, huge, use_vector, {1, 1}, {1, 1}, {0.1, 0.1}, {0.9, 0.9})
                .has_value())
            << "values that overflow";
    }
}

} // namespace moments_affine_test
} // namespace
