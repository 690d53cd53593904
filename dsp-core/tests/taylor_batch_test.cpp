// The periodic Taylor batch: discs and boxes, the batch's early answers, the
// table lane, skipped harmonics, and containment of the exact Taylor
// coefficients of random 32-harmonic lanes computed in 113-bit arithmetic.
#include <dsp_core/taylor/batch.hpp>

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {
namespace taylor_batch_test {

using dsp_core::ComplexBox;
using dsp_core::Enclosure;
using dsp_core::HarmonicRow;
using dsp_core::PhasorDisc;
using dsp_core::TaylorLane;
using dsp_core::TaylorTerms;
namespace interval = dsp_core::interval;
namespace taylor = dsp_core::taylor;
using namespace dsp_core::testing;
using Coefficient = std::complex<double>;

// The optional is dereferenced during static initialisation, so the tests below rely on
// two_pi_bounds having a value. The tables and the lanes share this one enclosure.
const Enclosure two_pi = *dsp_core::trig::two_pi_bounds();

// Rows for harmonics 1..count whose angle advances 2π(j + 1) per turn:
// R_0 = w, R_m = w²/(m(m + 1)), all enclosed.
std::vector<HarmonicRow> turn_rows(std::size_t count) {
    // Row j belongs to harmonic j + 1, the same offset the coefficient vectors use. R_0 turns T_0
    // into T_1, and R_m with m from 1 gives T_(m+1) = -R_m · T_(m-1). For j = 0, w is about 6.283
    // and R_1 = w²/2 about 19.74.
    std::vector<HarmonicRow> rows(count);
    for (std::size_t j = 0; j < count; ++j) {
        const Enclosure w = interval::mul(two_pi, interval::point(static_cast<double>(j + 1)));
        const Enclosure w2 = interval::mul(w, w);
        rows[j].ratios[0] = w;
        // Index 0 already holds w itself, and m = 0 would divide by zero. The last ratio, m = 23,
        // has the divisor 23 · 24 and leads to T_24, the highest term.
        for (std::size_t m = 1; m < 24; ++m) {
            rows[j].ratios[m] =
                interval::div(w2, interval::point(static_cast<double>(m * (m + 1))));
        }
    }
    return rows;
}

TEST(TaylorSeries, BoxesAndDiscs) {
    // pair_step's exact zeros: i·(X + 0i) = 0 + iX, the zero parts exact.
    const ComplexBox only_x = taylor::pair_step(0.0, 1.0, {0.5, 0.6}, {0.0, 0.0});
    EXPECT_TRUE(same_bits(only_x.re, {0.0, 0.0}));
    EXPECT_TRUE(same_bits(only_x.im, interval::scale_exact_zero({0.5, 0.6}, 1.0)));
    // A zero coefficient gives exact zeros even when the phasor box is wide, so no rounding noise
    // enters from an unused harmonic.
    EXPECT_EQ(taylor::pair_step(0.0, 0.0, {0.5, 0.6}, {0.1, 0.2}), (ComplexBox{{0, 0}, {0, 0}}));
    EXPECT_EQ(taylor::pair_step(0.3, -0.2, {0.0, 0.0}, {0.0, 0.0}), (ComplexBox{{0, 0}, {0, 0}}));
    // 2i · (X + iY) = -2Y + 2iX. With X = 1 and Y = 0.5 that is -1 + 2i, so the negation must land
    // on the real part.
    const ComplexBox only_y = taylor::pair_step(0.0, 2.0, {1.0, 1.0}, {0.5, 0.5});
    EXPECT_TRUE(same_bits(only_y.re, interval::neg(interval::scale_exact_zero({0.5, 0.5}, 2.0))));
    EXPECT_TRUE(same_bits(only_y.im, interval::scale_exact_zero({1.0, 1.0}, 2.0)));

    // The half-widths are 0.5 and 0.25. Their sum, 0.75, is at least the distance from the
    // midpoint to a corner, about 0.56, so a disc of that radius covers the box.
    const interval::BoxMidpointRadius box = interval::box_midpoint_radius({0.0, 1.0}, {-1.0, -0.5});
    EXPECT_EQ(box.x, 0.5);
    EXPECT_EQ(box.y, -0.75);
    EXPECT_GE(box.radius, 0.75);
    // An unbounded side has no usable midpoint, since -inf + inf is not a number. The radius then
    // falls back to the finite value 4.
    EXPECT_EQ(interval::box_midpoint_radius({-inf, inf}, {0, 0}).radius, 4.0);

    // A wide interval: the disc has radius 4 and its boxes cover the square.
    const PhasorDisc wide = *taylor::trig_center(two_pi, 0.0, 10.0);
    EXPECT_EQ(wide.r, 4.0);
    const ComplexBox square = taylor::pair_enclosure(wide);
    // A disc of radius 4 alone would give a box eight units wide. The result is exactly [-1, 1] on
    // both axes, because a point of the unit circle cannot lie outside that square.
    EXPECT_TRUE(same_bits(square.re, {-1, 1}));
    EXPECT_TRUE(same_bits(square.im, {-1, 1}));
    // A point: the disc is the sine and cosine enclosure's few units.
    const PhasorDisc narrow = *taylor::trig_center(two_pi, 0.1, 0.1);
    EXPECT_LT(narrow.r, 1e-14);
    EXPECT_GT(narrow.r, 0.0);
    // A radius that is not a number must stop the program instead of spreading into a box whose
    // bounds mean nothing.
    EXPECT_DEATH((void)taylor::pair_enclosure(PhasorDisc{0, 0, qnan}),
                 "a phasor disc has a finite radius that is not negative");
}

// Multiplying two phasors adds their angles. The combined disc must therefore hold e^(i·2π(p + q))
// for p taken from the first interval and q from the second.
TEST(TaylorSeries, ProductDiscsHoldTheProductPhasors) {
    std::mt19937_64 random(111);
    std::uniform_real_distribution<double> turns(-2.0, 2.0);
    std::uniform_real_distribution<double> width(0.0, 0.01);
    for (int trial = 0; trial < 200; ++trial) {
        const double a = turns(random);
        const double b = a + width(random);
        const double c = turns(random);
        const double d = c + width(random);
        const PhasorDisc first = *taylor::trig_center(two_pi, a, b);
        const PhasorDisc second = *taylor::trig_center(two_pi, c, d);
        const PhasorDisc product = taylor::pair_combine(first, second);
        // The two intervals are walked in opposite directions: k = 0 pairs a with d, k = 1 pairs
        // the midpoints and k = 2 pairs b with c. Widening to quad before subtracting keeps
        // binary64 rounding out of the reference angle.
        for (int k = 0; k <= 2; ++k) {
            const quad phase = 2 * quad_pi() *
                               ((a + (static_cast<quad>(b) - a) * k / 2) +
                                (c + (static_cast<quad>(d) - c) * (2 - k) / 2));
            const quad dx = cosq(phase) - product.x;
            const quad dy = sinq(phase) - product.y;
            // The distance is measured from the computed centre, so the radius has to pay for the
            // rounding of that centre as well as for the widths of both intervals.
            EXPECT_LE(sqrtq(dx * dx + dy * dy), static_cast<quad>(product.r)) << trial;
        }
    }
}

TEST(TaylorBatch, EarlyAnswers) {
    const std::vector<HarmonicRow> none;
    const std::vector<Coefficient> some{{1.0, 0.5}, {0.25, 0.0}};
    // This lane has coefficients but no table, which is acceptable only because its last member
    // flags it as zero.
    const TaylorLane zero_with_data{some, none, two_pi, true};
    const TaylorLane empty{{}, none, two_pi, false};
    const std::vector<HarmonicRow> rows = turn_rows(2);
    const TaylorLane live{some, rows, two_pi, false};
    const TaylorTerms zeros{};

    // A start that is not finite is refused before the zero flags are looked at, so both lanes
    // come back absent.
    for (const double bad : {qnan, inf, -inf}) {
        const auto r =
            taylor::batch_evaluate<2>({std::cref(zero_with_data), std::cref(live)}, bad, 0.5);
        EXPECT_FALSE(r[0].has_value()) << "even a lane flagged zero";
        EXPECT_FALSE(r[1].has_value());
    }
    // Every lane flagged zero: zeros at once. Had the batch gone on, the
    // coefficients without a harmonic table would have been a program fault.
    const auto all_zero = taylor::batch_evaluate<3>(
        {std::cref(zero_with_data), std::cref(zero_with_data), std::cref(zero_with_data)}, 0.1,
        0.2);
    for (const auto& r : all_zero) {
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(same_bits(*r, zeros));
    }
    // This lane is not flagged, yet it needs no table: without coefficients there is no harmonic
    // to look up, and the sum is exactly zero.
    const auto nothing = taylor::batch_evaluate<1>({std::cref(empty)}, 0.1, 0.2);
    ASSERT_TRUE(nothing[0].has_value());
    EXPECT_TRUE(same_bits(*nothing[0], zeros)) << "a lane without coefficients";
}

// With c = 1 and w = 3 the series is 2·cos(3θ) around 0, so T_0 = 2, T_2 = -9 and T_4 = 6.75,
// while the odd terms vanish. The row is built by hand with point ratios instead of coming from
// turn_rows.
TEST(TaylorBatch, OneCoefficientAtZeroIsTwiceTheCosineSeries) {
    HarmonicRow row;
    row.ratios[0] = {3.0, 3.0};
    for (std::size_t m = 1; m < 24; ++m) {
        const double r = 9.0 / static_cast<double>(m * (m + 1));
        row.ratios[m] = {r, r};
    }
    const std::vector<HarmonicRow> rows{row};
    const std::vector<Coefficient> one{{1.0, 0.0}};
    const TaylorLane lane{one, rows, two_pi, false};
    const TaylorTerms t = *taylor::batch_evaluate<1>({std::cref(lane)}, 0.0, 0.0)[0];
    EXPECT_TRUE(encloses(t[0], 2));
    EXPECT_TRUE(encloses(t[1], 0));
    EXPECT_LT(t[1].upper - t[1].lower, 1e-300) << "a few subnormals times R_0";
    quad expected = 2;
    for (std::size_t k = 1; 2 * k < 25; ++k) {
        // The reference multiplies the rounded ratios stored in the row, not 9/(m(m + 1)) itself,
        // because the batch can only enclose the series its table describes. For k = 1 the factor
        // is R_1 = 4.5, which takes 2 to -9.
        expected *= -static_cast<quad>(row.ratios[2 * k - 1].lower);
        EXPECT_TRUE(encloses(t[2 * k], expected)) << "T_" << 2 * k;
    }
}

TEST(TaylorBatch, TheLastLaneWithTheMostHarmonicsLendsItsTable) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const auto coefficients = [&](std::size_t n) {
        std::vector<Coefficient> c(n);
        for (Coefficient& v : c) {
            // Braces evaluate from left to right, so the real part is drawn before the imaginary
            // one and a seed gives a fixed sequence.
            v = {value(random), value(random)};
        }
        return c;
    };
    const std::vector<HarmonicRow> own = turn_rows(5);
    std::vector<HarmonicRow> lent = turn_rows(5);
    // Both tables have five rows. Changing R_0 alone is enough to make the results reveal which
    // table was read.
    for (HarmonicRow& row : lent) {
        row.ratios[0] = interval::scale_exact_zero(row.ratios[0], 0.5); // a different table
    }
    const std::vector<Coefficient> three = coefficients(3);
    const std::vector<Coefficient> five_a = coefficients(5);
    const std::vector<Coefficient> five_b = coefficients(5);
    // The flagged lane has three harmonics. The other two tie at five, and the tie goes to the
    // later lane, so the second lane is evaluated with the third lane's table.
    const TaylorLane first{three, own, two_pi, true};
    const TaylorLane second{five_a, own, two_pi, false};
    const TaylorLane third{five_b, lent, two_pi, false};
    const auto batch = taylor::batch_evaluate<3>(
        {std::cref(first), std::cref(second), std::cref(third)}, 0.1, 0.1001);
    ASSERT_TRUE(batch[0] && batch[1] && batch[2]);
    EXPECT_TRUE(same_bits(*batch[0], TaylorTerms{})) << "the lane flagged zero";
    const TaylorLane second_with_lent{five_a, lent, two_pi, false};
    EXPECT_TRUE(same_bits(
        *batch[1], *taylor::batch_evaluate<1>({std::cref(second_with_lent)}, 0.1, 0.1001)[0]));
    // This is the control for the check above: run alone on its own table the lane gives other
    // bits. If both tables gave equal results, the first comparison would prove nothing.
    EXPECT_FALSE(
        same_bits(*batch[1], *taylor::batch_evaluate<1>({std::cref(second)}, 0.1, 0.1001)[0]));
}

TEST(TaylorBatch, HarmonicsWithoutCoefficientsSkipTheirRow) {
    const std::vector<HarmonicRow> short_table = turn_rows(3);
    // The second and fourth coefficients are (0, 0). The fourth has no row in the table, while the
    // second has one that must not influence the result.
    const std::vector<Coefficient> gap{{0.5, 0.25}, {0.0, 0.0}, {0.0, -0.5}, {0.0, 0.0}};
    const TaylorLane lane{gap, short_table, two_pi, false};
    const std::vector<Coefficient> skipped{{0.5, 0.25}, {0.0, 0.0}, {0.0, -0.5}};
    const TaylorLane trimmed{skipped, short_table, two_pi, false};
    const auto r = taylor::batch_evaluate<1>({std::cref(lane)}, 0.2, 0.25);
    ASSERT_TRUE(r[0].has_value()) << "a table one row short passes: the last harmonic is (0, 0)";
    EXPECT_TRUE(same_bits(*r[0], *taylor::batch_evaluate<1>({std::cref(trimmed)}, 0.2, 0.25)[0]));

    // Here the fourth coefficient is not zero, so the missing fourth row is needed and the call
    // has to end the program.
    const std::vector<Coefficient> needs_four{{0.5, 0.25}, {0.0, 0.0}, {0.0, 0.0}, {1.0, 0.0}};
    const TaylorLane missing{needs_four, short_table, two_pi, false};
    EXPECT_DEATH((void)taylor::batch_evaluate<1>({std::cref(missing)}, 0.2, 0.25),
                 "the harmonic table has a row for every harmonic in use");
}

TEST(TaylorBatch, ALaneThatOverflowsIsAbsentAlone) {
    const std::vector<HarmonicRow> rows = turn_rows(2);
    // T_0 near θ = 0 is twice the sum of the real parts, about four times the largest finite
    // double, so the first lane cannot be bounded by finite numbers.
    const std::vector<Coefficient> huge{{max_finite, max_finite}, {max_finite, 0.0}};
    const std::vector<Coefficient> small{{0.5, 0.0}};
    const TaylorLane big{huge, rows, two_pi, false};
    const TaylorLane fine{small, rows, two_pi, false};
    const auto r = taylor::batch_evaluate<2>({std::cref(big), std::cref(fine)}, 0.0, 0.01);
    EXPECT_FALSE(r[0].has_value());
    EXPECT_TRUE(r[1].has_value());
}

// T_k of s(θ) = Σ_j 2·Re(c_j·e^(i·2π(j+1)θ)) at θ0: 2·Re((iw)^k·c·e^(iwθ0))/k!.
quad exact_term(const std::vector<Coefficient>& c, std::size_t k, quad theta) {
    // Differentiating k times multiplies a harmonic by (iw)^k, and the Taylor coefficient divides
    // by k!. The loop starts at 2 because 0! and 1! are both 1. For c = 1, k = 2 and θ = 0 the
    // phase is π, so the term is 2 · w² · (-1) / 2 = -w².
    quad sum = 0;
    quad factorial = 1;
    for (std::size_t i = 2; i <= k; ++i) {
        factorial *= i;
    }
    for (std::size_t j = 0; j < c.size(); ++j) {
        const quad w = 2 * quad_pi() * (j + 1);
        const quad phase = w * theta + k * quad_pi() / 2; // i^k rotates by k quarter turns
        // The real part of (a + bi)(cos + i·sin) is a·cos - b·sin.
        const quad re = c[j].real() * cosq(phase) - c[j].imag() * sinq(phase);
        sum += 2 * powq(w, static_cast<quad>(k)) * re / factorial;
    }
    return sum;
}

TEST(TaylorBatch, RandomLanesEncloseTheirExactTaylorCoefficients) {
    std::mt19937_64 random(3349);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_real_distribution<double> start(-3.0, 3.0);
    std::uniform_real_distribution<double> width(0.0, 1e-3);
    const std::vector<HarmonicRow> rows = turn_rows(32);
    for (int trial = 0; trial < 12; ++trial) {
        std::array<std::vector<Coefficient>, 4> c;
        for (auto& lane : c) {
            lane.resize(32);
            for (std::size_t j = 0; j < 32; ++j) {
                // The coefficients shrink as 1/(j + 1)², down to 1/1024 for harmonic 32. High
                // orders still grow with w^k, so the enclosures are tested over a wide range of
                // magnitudes.
                const double decay = 1.0 / static_cast<double>((j + 1) * (j + 1));
                lane[j] = {value(random) * decay, value(random) * decay};
            }
        }
        const std::array<TaylorLane, 4> lanes{
            TaylorLane{c[0], rows, two_pi, false}, TaylorLane{c[1], rows, two_pi, false},
            TaylorLane{c[2], rows, two_pi, false}, TaylorLane{c[3], rows, two_pi, false}};
        const double lo = start(random);
        // The interval is at most 0.001 turn wide, which harmonic 32 stretches to at most 0.032
        // turn.
        const double hi = lo + width(random);
        const auto batch = taylor::batch_evaluate<4>(
            {std::cref(lanes[0]), std::cref(lanes[1]), std::cref(lanes[2]), std::cref(lanes[3])},
            lo, hi);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::to_string(trial) + ", lane " + std::to_string(i));
            ASSERT_TRUE(batch[i].has_value());
            EXPECT_TRUE(
                same_bits(*batch[i], *taylor::batch_evaluate<1>({std::cref(lanes[i])}, lo, hi)[0]))
                << "one pass serves every lane as it would serve it alone";
            // The batch bounds the coefficients for an expansion around any point of [lo, hi]. The
            // start, the middle and the end are therefore each tried as the base point.
            for (int k = 0; k <= 2; ++k) {
                const quad theta = lo + (static_cast<quad>(hi) - lo) * k / 2;
                for (std::size_t order = 0; order < 25; ++order) {
                    EXPECT_TRUE(encloses((*batch[i])[order], exact_term(c[i], order, theta)))
                        << "T_" << order;
                }
            }
        }
    }
}

} // namespace taylor_batch_test
} // namespace
