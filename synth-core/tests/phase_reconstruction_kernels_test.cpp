// The reconstruction tables: the variant rules, the Lagrange table and the
// dense rows, the sine kernel, and every vector form giving the portable
// form's bits.
#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>
#include <synth_core/synth/phase_reconstruction/sine.hpp>

#include "phase_reconstruction_testing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

namespace phase_reconstruction_kernels_test {

using phase_reconstruction_testing::everything;
using phase_reconstruction_testing::portable;
using phase_reconstruction_testing::same_bits;
namespace pr = synth_core::phase_reconstruction;
using dsp_core::cpu::Features;
using pr::KernelVariant;

// The three flags are avx, avx2 and avx512f, in that order. The row {true, false, true} is the one
// that separates the rules: interpolation and decimator go to Vector512 on avx512f alone, while
// sine stays at Vector256 until avx2 is there too. The row {true, true, false} shows that avx2 by
// itself changes nothing for any of the three.
TEST(KernelVariantRules, EachTableFollowsItsOwnRule) {
    struct Case {
        Features features;
        KernelVariant interpolation;
        KernelVariant sine;
        KernelVariant decimator;
    };
    const Case cases[] = {
        {{false, false, false},
         KernelVariant::Portable,
         KernelVariant::Portable,
         KernelVariant::Portable},
        {{true, false, false},
         KernelVariant::Vector256,
         KernelVariant::Vector256,
         KernelVariant::Vector256},
        {{true, true, false},
         KernelVariant::Vector256,
         KernelVariant::Vector256,
         KernelVariant::Vector256},
        // The sine kernel's wide form gathers, so it wants AVX2 beside AVX-512F.
        {{true, false, true},
         KernelVariant::Vector512,
         KernelVariant::Vector256,
         KernelVariant::Vector512},
        {{true, true, true},
         KernelVariant::Vector512,
         KernelVariant::Vector512,
         KernelVariant::Vector512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.features.avx << c.features.avx2 << c.features.avx512f);
        EXPECT_EQ(pr::interpolation_variant(c.features), c.interpolation);
        EXPECT_EQ(pr::sine_variant(c.features), c.sine);
        EXPECT_EQ(pr::decimator_variant(c.features), c.decimator);
    }
}

// The expected variants are worked out from the features of the machine running the test, so the
// test holds on any processor. A request for everything has to come back as exactly what is
// offered, and a portable request has to stay portable however much is offered; the portable
// tables elsewhere in these tests rely on that second half.
TEST(KernelVariantRules, ATableNeverAsksForMoreThanTheProcessorOffers) {
    const Features& offered = dsp_core::cpu::features();
    EXPECT_EQ(pr::allowed_features(everything), offered);
    EXPECT_EQ(pr::allowed_features(portable), portable);
    // Built without an argument, a table picks the variant its own rule gives for the offered
    // features. The two calls can differ on one machine, since interpolation and sine follow
    // different rules.
    EXPECT_EQ(pr::interpolation::build_kernel_tables().variant, pr::interpolation_variant(offered));
    EXPECT_EQ(pr::SineKernel::build().variant, pr::sine_variant(offered));
    EXPECT_EQ(pr::interpolation::build_kernel_tables(portable).variant, KernelVariant::Portable);
    EXPECT_EQ(pr::SineKernel::build(portable).variant, KernelVariant::Portable);
}

// Record j sits at position j - 9, so record 9 is at 0 and record 10 at 1. Dense point k lies at
// (k + 1) / 32, which runs from 1/32 up to and including 1. Rows are indexed by record first and
// dense point second.
TEST(InterpolationKernels, RowsAreTheCardinalPolynomialsAtTheDensePoints) {
    const pr::InterpolationKernels kernels = pr::interpolation::build_kernel_tables(portable);
    // The last dense point falls on record 10: exactly one there, zero elsewhere.
    for (std::size_t j = 0; j < pr::history_length; ++j) {
        SCOPED_TRACE(j);
        // Point 31 is at 32/32 = 1, a node, so the comparison is exact and not a near one: any
        // rounding left here would keep the dense row from landing on record 10's own sample.
        EXPECT_EQ(kernels.rows[j][31], j == 10 ? 1.0 : 0.0);
    }
    for (std::size_t k = 0; k < pr::dense_points; ++k) {
        SCOPED_TRACE(k);
        const double x = static_cast<double>(k + 1) / 32.0;
        double sum = 0.0;
        double first_moment = 0.0;
        for (std::size_t j = 0; j < pr::history_length; ++j) {
            sum += kernels.rows[j][k];
            // Each weight is multiplied by its node position, so the sum rebuilds the straight
            // line f(t) = t at x. The positions reach 10 in size and magnify the rounding of the
            // weights, hence a tolerance ten times that of the plain sum.
            first_moment += kernels.rows[j][k] * (static_cast<double>(j) - 9.0);
        }
        // Interpolation reproduces constants and straight lines.
        EXPECT_NEAR(sum, 1.0, 1e-12);
        EXPECT_NEAR(first_moment, x, 1e-11);
    }
    // Node 9 at half way: L_9(1/2) by its own product, factors in ascending order.
    double l9 = 0.0;
    // The product starts from the first factor, 9.5 / 9 for m = 0, and goes upwards, skipping node
    // 9 itself, whose denominator would be zero. Rounding depends on the order of the factors, so
    // another order could give a neighbouring double and fail the bit comparison.
    bool first = true;
    for (int m = 0; m < 20; ++m) {
        if (m != 9) {
            const double factor = (0.5 - (m - 9.0)) / (0.0 - (m - 9.0));
            l9 = first ? factor : l9 * factor;
            first = false;
        }
    }
    // Column 15 is the half-way point, since (15 + 1) / 32 = 0.5.
    EXPECT_TRUE(same_bits(kernels.rows[9][15], l9));
}

// Builds a phase ramp that passes through start at record 9, because the step is multiplied by j -
// 9 = 0 there. Modulation and amplitude are held at 0.5 and 1.0 so that callers can ask for those
// exact values back.
std::array<pr::HistoryTriple, pr::history_length> ramp_triples(double start, double step) {
    std::array<pr::HistoryTriple, pr::history_length> triples{};
    for (std::size_t j = 0; j < pr::history_length; ++j) {
        triples[j] = {start + step * (static_cast<double>(j) - 9.0), 0.5, 1.0};
    }
    return triples;
}

// With the all-equal flag set, the phase is not a weighted sum but a line from record 9. The
// expected bits fix the order of work: multiply by k + 1, divide by 32, then add the phase. At k =
// 31 the factor 32 cancels exactly, so the result is the increment plus 0.3.
TEST(DensePhases, AllEqualGivesTheRampAndConstantChannelsTheirSample) {
    const pr::InterpolationKernels kernels = pr::interpolation::build_kernel_tables(portable);
    const double increment = 440.0 / 48000.0;
    const auto triples = ramp_triples(0.3, increment);
    const pr::DenseRows rows = pr::interpolation::dense_phases(kernels, triples, true, increment);
    for (std::size_t k = 0; k < pr::dense_points; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(rows.phase[k],
                              (static_cast<double>(k + 1) * increment) / 32.0 + triples[9].phase));
        EXPECT_EQ(rows.modulation[k], 0.5);
        EXPECT_EQ(rows.amplitude[k], 1.0);
    }
}

// The flag is false here, so the phase and modulation channels go through the weighted sum. A
// cubic has a far lower degree than the records can carry, so the sum must give it back up to
// rounding: at k = 31, x is 1 and the phase is close to 0.25 + 0.01 - 0.002 + 0.0001 = 0.2581.
TEST(DensePhases, OtherwiseTheLagrangeSumRebuildsAPolynomialChannel) {
    const pr::InterpolationKernels kernels = pr::interpolation::build_kernel_tables(portable);
    std::array<pr::HistoryTriple, pr::history_length> triples{};
    const auto cubic = [](double t) {
        return 0.25 + 0.01 * t - 0.002 * t * t + 0.0001 * t * t * t;
    };
    for (std::size_t j = 0; j < pr::history_length; ++j) {
        const double t = static_cast<double>(j) - 9.0;
        triples[j] = {cubic(t), 3.0 * cubic(t), 1.0};
    }
    const pr::DenseRows rows = pr::interpolation::dense_phases(kernels, triples, false, 0.01);
    for (std::size_t k = 0; k < pr::dense_points; ++k) {
        SCOPED_TRACE(k);
        const double x = static_cast<double>(k + 1) / 32.0;
        EXPECT_NEAR(rows.phase[k], cubic(x), 1e-12);
        EXPECT_NEAR(rows.modulation[k], 3.0 * cubic(x), 1e-12);
        // The sum is repeated by hand from record 0 upwards, starting at 0.0. The near check above
        // would accept any order of addition; this one pins the order, which the vector forms have
        // to keep as well.
        double sum = 0.0;
        for (std::size_t j = 0; j < pr::history_length; ++j) {
            sum = sum + kernels.rows[j][k] * triples[j].phase;
        }
        EXPECT_TRUE(same_bits(rows.phase[k], sum));
        // Amplitude is 1.0 in every record and is expected back exactly, although the weights are
        // only known to sum to 1 within 1e-12. A constant channel must therefore keep its sample
        // even when the all-equal flag is false.
        EXPECT_EQ(rows.amplitude[k], 1.0);
    }
}

// Both tables get the same random history and must agree in every bit. The seed is fixed, so a
// failing round comes up again when the test is rerun with the same library.
TEST(DensePhases, EveryVariantGivesThePortableBits) {
    const pr::InterpolationKernels reference = pr::interpolation::build_kernel_tables(portable);
    const pr::InterpolationKernels vector = pr::interpolation::build_kernel_tables(everything);
    std::mt19937_64 random(98);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int round = 0; round < 200; ++round) {
        std::array<pr::HistoryTriple, pr::history_length> triples{};
        for (pr::HistoryTriple& triple : triples) {
            // Modulation is spread over about ±3e6, so that its sums round at a very different
            // scale from the phases, and the amplitude is kept non-negative.
            triple = {value(random), value(random) * 1e6, std::abs(value(random))};
        }
        // Every third round takes the ramp path, 67 of the 200, and the others take the weighted
        // sum. The records are random in both cases; the flag is handed over as given, so it need
        // not describe them.
        const bool all_equal = round % 3 == 0;
        const double increment = value(random) * 0.1;
        const pr::DenseRows a =
            pr::interpolation::dense_phases(reference, triples, all_equal, increment);
        const pr::DenseRows b =
            pr::interpolation::dense_phases(vector, triples, all_equal, increment);
        for (std::size_t k = 0; k < pr::dense_points; ++k) {
            ASSERT_TRUE(same_bits(a.phase[k], b.phase[k])) << round << " " << k;
            ASSERT_TRUE(same_bits(a.modulation[k], b.modulation[k])) << round << " " << k;
            ASSERT_TRUE(same_bits(a.amplitude[k], b.amplitude[k])) << round << " " << k;
        }
    }
}

// Recomputes one table entry, sin(2π · i / 1024), with i wrapped into 0 to 1023. The remainder of
// a negative number is negative in C++, so 1024 is added and the remainder taken again: -1 becomes
// 1023. Wrapping before the sine also makes entry 1024 the exact zero of entry 0 instead of the
// small residue of sin(2π).
double table_value(int i) {
    return std::sin(((((i % 1024) + 1024) % 1024) * 0.0009765625) * 6.283185307179586);
}

// Each cell is the cubic in u through the entries at u = -1, 0, 1 and 2, so c0 is the entry at u =
// 0 and the four coefficients add up to the next entry, up to rounding. The groupings in the
// expected values are part of the contract, as regrouping changes the last bits. Indices 0 and
// 1023 need neighbours from across the wrap.
TEST(SineKernel, CellsAreTheCubicsThroughFourTableValues) {
    const pr::SineKernel kernel = pr::SineKernel::build(portable);
    for (const int i : {0, 1, 255, 256, 511, 1023}) {
        SCOPED_TRACE(i);
        const double before = table_value(i - 1);
        const double at = table_value(i);
        const double after = table_value(i + 1);
        const double next = table_value(i + 2);
        const pr::SineCell& cell = kernel.cells[static_cast<std::size_t>(i)];
        EXPECT_TRUE(same_bits(cell.c0, at));
        EXPECT_TRUE(same_bits(cell.c1, ((before / -3.0 + after) - at * 0.5) - next / 6.0));
        EXPECT_TRUE(same_bits(cell.c2, (before + after) * 0.5 - at));
        EXPECT_TRUE(same_bits(cell.c3, (at - after) * 0.5 + (next - before) / 6.0));
    }
}

// Phase counts in cycles and only its fraction matters, so 1.25 and -0.75 both read as 0.25. That
// is 256 / 1024, the start of cell 256, where only c0 is left. NaN and both infinities have no
// fraction and must give plain 0.0, not NaN.
TEST(SineKernel, SampleAtPinnedPhases) {
    const pr::SineKernel kernel = pr::SineKernel::build(portable);
    EXPECT_TRUE(same_bits(kernel.sample(0.0), 0.0));
    EXPECT_TRUE(same_bits(kernel.sample(0.25), table_value(256)));
    EXPECT_EQ(kernel.sample(1.25), kernel.sample(0.25));
    EXPECT_EQ(kernel.sample(-0.75), kernel.sample(0.25));
    EXPECT_TRUE(same_bits(kernel.sample(std::numeric_limits<double>::quiet_NaN()), 0.0));
    EXPECT_TRUE(same_bits(kernel.sample(std::numeric_limits<double>::infinity()), 0.0));
    EXPECT_TRUE(same_bits(kernel.sample(-std::numeric_limits<double>::infinity()), 0.0));
    // A fraction that rounds up to a whole cycle reads cell 0.
    EXPECT_TRUE(same_bits(kernel.sample(-1e-300), 0.0));
}

// The step of 1e-5 puts almost 98 samples in each cell of width 1/1024, so errors between the
// table entries are seen too. The cubic's own error is at most about 3.3e-11, from (2π / 1024)^4 ·
// (9/16) / 24, which leaves the 1e-10 limit some room for rounding.
TEST(SineKernel, FollowsTheSineClosely) {
    const pr::SineKernel kernel = pr::SineKernel::build(portable);
    double worst = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double phase = i / 100000.0;
        worst = std::max(worst,
                         std::abs(kernel.sample(phase) - std::sin(2.0 * std::numbers::pi * phase)));
    }
    EXPECT_LT(worst, 1e-10);
}

TEST(SineKernel, EveryVariantGivesThePortableBits) {
    const pr::SineKernel reference = pr::SineKernel::build(portable);
    const pr::SineKernel vector = pr::SineKernel::build(everything);
    std::mt19937_64 random(32);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    // These are the phases where a vector form could easily part from the portable one: signed
    // zeros, values next to a whole cycle, numbers too large to have a fraction, the smallest
    // subnormal, and the non-finite values. In -1e-300, subtracting the floor of -1 rounds to
    // exactly 1.0, which would point one past the last cell.
    const double specials[] = {0.0,
                               -0.0,
                               0.25,
                               1.0,
                               -1e-300,
                               std::nextafter(1.0, 0.0),
                               -std::nextafter(1.0, 0.0),
                               1e300,
                               -1e300,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(),
                               1e9 + 0.3};
    for (int round = 0; round < 300; ++round) {
        std::array<double, pr::dense_points> phases{};
        for (std::size_t k = 0; k < pr::dense_points; ++k) {
            // Every fourth round is made of specials. The 32 points hold each of the 14 entries at
            // least twice, and adding the round number moves them to other positions in the row.
            phases[k] =
                round % 4 == 0 ? specials[(k + round) % std::size(specials)] : value(random);
        }
        const pr::DenseRow a = reference.evaluate_dense(phases);
        const pr::DenseRow b = vector.evaluate_dense(phases);
        for (std::size_t k = 0; k < pr::dense_points; ++k) {
            ASSERT_TRUE(same_bits(a[k], b[k])) << round << " " << k << " " << phases[k];
            // The row form is also tied to the single-phase form, so together the two checks make
            // the vector row, the portable row and sample() agree in every bit.
            ASSERT_TRUE(same_bits(a[k], reference.sample(phases[k])));
        }
    }
}

} // namespace phase_reconstruction_kernels_test
