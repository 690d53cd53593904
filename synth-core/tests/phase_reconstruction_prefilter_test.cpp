// The moment prefilter: the B-spline kernel and its laws, the point filter
// and the bound filter over their histories, their failures by interval,
// and the packed step's forms giving the same enclosures.
#include <synth_core/synth/phase_reconstruction/prefilter.hpp>

#include "phase_reconstruction_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace phase_reconstruction_prefilter_test {

using phase_reconstruction_testing::everything;
using phase_reconstruction_testing::portable;
using phase_reconstruction_testing::same_bits;
namespace pr = synth_core::phase_reconstruction;
namespace prefilter = synth_core::phase_reconstruction::prefilter;
namespace interval = dsp_core::interval;
using dsp_core::Enclosure;
using pr::IntervalMoments;
using Block = std::array<IntervalMoments, pr::dense_points>;
using Wide = __float128;

// The midpoints and radii are derived from the lanes at build time and don't follow later edits.
// The point filter reads the midpoints and the bound filter the lanes, so a test that spoils one
// of them reaches only that filter.
IntervalMoments moments_of(const pr::LaneEnclosures& lanes) {
    return IntervalMoments{lanes, lanes.midpoints(), lanes.radii(), 1};
}

// Every lane of every interval holds s / 8. The kernel's columns each sum to 1, so once all eight
// taps see the signal the filter returns 8 · s / 8 = s; with s = 0.8 each lane is 0.1.
Block constant_block(double s) {
    Block block{};
    pr::LaneValues values{};
    values.fill(s / 8.0);
    block.fill(moments_of(pr::LaneEnclosures::from_points(values)));
    return block;
}

// Lanes are v ± width around a random v. A width of 0 makes lower equal upper, which the exact
// comparisons rely on when they take one bound as the lane's value.
Block random_block(std::mt19937_64& random, double width) {
    std::uniform_real_distribution<double> value(-0.2, 0.2);
    Block block{};
    for (IntervalMoments& moments : block) {
        pr::LaneEnclosures lanes;
        for (Enclosure& lane : lanes.lanes) {
            const double v = value(random);
            lane = {v - width, v + width};
        }
        moments = moments_of(lanes);
    }
    return block;
}

// The first index t is the delay in intervals, the second k the lane. Rows 0, 1 and 3 are pinned
// by value; the loop then checks the symmetry and the column sums, which tie in the other rows.
TEST(PrefilterKernel, TheNumeratorsAreTheSplinesBernsteinCoefficients) {
    const auto n = prefilter::bspline_numerators();
    const std::array<std::int64_t, 8> row0{1, 0, 0, 0, 0, 0, 0, 0};
    const std::array<std::int64_t, 8> row3{2416, 2416, 2336, 2176, 1952, 1696, 1436, 1191};
    const std::array<std::int64_t, 8> row1{120, 64, 32, 16, 8, 4, 2, 1};
    EXPECT_EQ(n[0], row0);
    EXPECT_EQ(n[1], row1);
    EXPECT_EQ(n[3], row3);
    for (std::size_t k = 0; k < 8; ++k) {
        std::int64_t column = 0;
        for (std::size_t t = 0; t < 8; ++t) {
            column += n[t][k];
            EXPECT_EQ(n[t][k], n[7 - t][7 - k]);
        }
        // 5040 is 7!, the common denominator, so this is the partition of unity. Column 0, for
        // example, holds 1, 120, 1191, 2416, 1191, 120, 1 and 0.
        EXPECT_EQ(column, 5040);
    }
}

TEST(PrefilterKernel, PointAndEnclosureCoefficients) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables(portable);
    EXPECT_EQ(kernel.point[0][0], 1.0 / 5040.0);
    // The quotient is rounded to nearest, so one step outwards on each side is enough to contain
    // the true 1/5040.
    EXPECT_TRUE(same_bits(kernel.enclosure[0][0], Enclosure{interval::next_down(1.0 / 5040.0),
                                                            interval::next_up(1.0 / 5040.0)}));
    int exact_zeros = 0;
    for (std::size_t t = 0; t < 8; ++t) {
        for (std::size_t k = 0; k < 8; ++k) {
            // A zero numerator stays exactly [0, 0] and isn't stepped outwards. There are 14:
            // lanes 1 to 7 of row 0 and, by symmetry, lanes 0 to 6 of row 7.
            if (interval::is_exact_zero(kernel.enclosure[t][k])) {
                ++exact_zeros;
                EXPECT_EQ(kernel.point[t][k], 0.0);
            }
        }
    }
    EXPECT_EQ(exact_zeros, 14);
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        double sum = 0.0;
        Enclosure enclosed{0.0, 0.0};
        for (std::size_t t = 0; t < 8; ++t) {
            sum += kernel.point[t][k];
            enclosed = interval::add_exact_zero(enclosed, kernel.enclosure[t][k]);
        }
        // The point weights only sum to 1 up to rounding, while the enclosures must contain 1
        // itself, as the two checks below demand.
        EXPECT_NEAR(sum, 1.0, 1e-15);
        EXPECT_LE(enclosed.lower, 1.0);
        EXPECT_GE(enclosed.upper, 1.0);
    }
    EXPECT_EQ(kernel.variant, pr::KernelVariant::Portable);
    // Offering every feature still leaves the choice to the processor: without AVX2 the tables
    // report the portable form.
    EXPECT_EQ(prefilter::build_kernel_tables(everything).variant,
              dsp_core::cpu::features().avx2 ? pr::KernelVariant::Vector256
                                             : pr::KernelVariant::Portable);
}

// Three laws guard the numerators: none is negative, the table is symmetric and each column sums
// to 5040. A lone -1 breaks the other two as well, so its message also shows that the sign is
// tested before them.
TEST(PrefilterKernelDeathTest, ABrokenLawIsAProgramFault) {
    auto negative = prefilter::bspline_numerators();
    negative[2][3] = -1;
    EXPECT_DEATH(prefilter::check_numerators(negative), "assertion failed: \\*numerator >= 0");
    auto asymmetric = prefilter::bspline_numerators();
    // Moving 1 from row 3 to row 2 within lane 3 keeps that column at 5040, so only the symmetry
    // is broken.
    asymmetric[2][3] += 1;
    asymmetric[3][3] -= 1;
    EXPECT_DEATH(prefilter::check_numerators(asymmetric), "numerators\\[7 - t\\]\\[7 - k\\]");
    auto heavy = prefilter::bspline_numerators();
    // Entries [0][0] and [7][7] mirror each other, so raising both to 2 keeps the symmetry and
    // leaves columns 0 and 7 at 5041.
    heavy[0][0] = 2;
    heavy[7][7] = 2;
    EXPECT_DEATH(prefilter::check_numerators(heavy), "column_sum == 5040");
}

TEST(PointPrefilter, AConstantSignalReturnsOnceEightIntervalsHavePassed) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables();
    const double s = 0.8;
    const Block block = constant_block(s);
    const auto first = prefilter::point_block(kernel, {}, block);
    ASSERT_TRUE(first.has_value());
    // After a reset the past is silent: interval 0 sees only K[0] and itself.
    EXPECT_TRUE(same_bits(first->values[0], 0.0 + kernel.point[0][0] * (s / 8.0)));
    // Interval 6 misses only the spline's first piece, u^7 / 5040, of weight 1/40320.
    EXPECT_NEAR(first->values[6], s * (1.0 - 1.0 / 40320.0), 1e-15);
    // From interval 7 on, taps 0 to 7 all land inside the block, so the silent history no longer
    // contributes.
    for (std::size_t n = 7; n < pr::dense_points; ++n) {
        EXPECT_NEAR(first->values[n], s, 1e-15) << n;
    }
    // With the first block's history carried over, the second has no ramp: its interval 0 already
    // sees seven earlier intervals of the same signal.
    const auto second = prefilter::point_block(kernel, first->history, block);
    ASSERT_TRUE(second.has_value());
    for (std::size_t n = 0; n < pr::dense_points; ++n) {
        EXPECT_NEAR(second->values[n], s, 1e-15) << n;
    }
    EXPECT_EQ(second->history.position, 0);
}

TEST(PointPrefilter, AnyStartingPositionGivesTheSameValues) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables();
    std::mt19937_64 random(106);
    const Block first = random_block(random, 0.0);
    const Block second = random_block(random, 0.0);
    // The entries are still silent, so only the slot where writing starts differs from the default
    // history. The output must not depend on it.
    pr::PrefilterPointHistory rotated;
    rotated.position = 5;
    const auto a1 = prefilter::point_block(kernel, {}, first);
    const auto b1 = prefilter::point_block(kernel, rotated, first);
    ASSERT_TRUE(a1 && b1);
    // The ring has eight slots and a block writes 32 intervals, a whole number of turns, so the
    // position comes back to where it began.
    EXPECT_EQ(b1->history.position, 5);
    const auto a2 = prefilter::point_block(kernel, a1->history, second);
    const auto b2 = prefilter::point_block(kernel, b1->history, second);
    ASSERT_TRUE(a2 && b2);
    for (std::size_t n = 0; n < pr::dense_points; ++n) {
        ASSERT_TRUE(same_bits(a2->values[n], b2->values[n])) << n;
        // y_n in the order of the sum: t outer, k inner, from 0.
        double y = 0.0;
        for (std::size_t t = 0; t < 8; ++t) {
            for (std::size_t k = 0; k < 8; ++k) {
                // Taps that reach before the block read the end of the previous one: n = 2 with t
                // = 5 reads first[29].
                const double m =
                    n >= t ? second[n - t].midpoints[k] : first[32 + n - t].midpoints[k];
                // Floating-point addition isn't associative, so the bitwise comparison holds the
                // filter to this order of terms. Regrouping the sum for speed would fail here.
                y = y + kernel.point[t][k] * m;
            }
        }
        ASSERT_TRUE(same_bits(a2->values[n], y)) << n;
    }
}

TEST(PointPrefilter, ANonFiniteValueStopsAtItsInterval) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables();
    Block block = constant_block(0.5);
    // Lane 1 of interval 5 meets K[0][1] = 0 first, and 0 × NaN is NaN.
    block[5].midpoints[1] = std::numeric_limits<double>::quiet_NaN();
    // A second bad value further on, in interval 9, must not displace the earlier one as the
    // reported error.
    block[9].midpoints[0] = std::numeric_limits<double>::infinity();
    const auto result = prefilter::point_block(kernel, {}, block);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), 5u);
}

TEST(BoundPrefilter, EnclosesTheExactFilterOfItsLanes) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables();
    const auto numerators = prefilter::bspline_numerators();
    std::mt19937_64 random(7);
    pr::PrefilterBoundHistory history;
    history.position = 3;
    // A zero block stands for the past of the first sample, matching the history's silent entries.
    // Both advance together at the end of each round.
    Block previous{};
    for (int sample = 0; sample < 3; ++sample) {
        const Block block = random_block(random, 0.0);
        const auto result = prefilter::bound_block(history, kernel, block);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->history.position, 3);
        for (std::size_t n = 0; n < pr::dense_points; ++n) {
            Wide exact = 0;
            for (std::size_t t = 0; t < 8; ++t) {
                for (std::size_t k = 0; k < 8; ++k) {
                    // The lanes have width 0, so the lower bound is the lane's exact value. The
                    // integer numerators are used with one division by 5040, which keeps the
                    // kernel's own rounding out of the reference.
                    const double m = n >= t ? block[n - t].lanes.lanes[k].lower
                                            : previous[32 + n - t].lanes.lanes[k].lower;
                    exact += Wide(numerators[t][k]) * m / 5040;
                }
            }
            const Enclosure& y = result->values[n];
            ASSERT_TRUE(Wide(y.lower) <= exact && exact <= Wide(y.upper)) << sample << " " << n;
            // Containment alone would also pass for a uselessly wide interval, so the width is
            // limited too.
            EXPECT_LT(y.upper - y.lower, 1e-14);
        }
        history = result->history;
        previous = block;
    }
}

TEST(BoundPrefilter, TheFirstNonFiniteIntervalFails) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables();
    Block block = constant_block(0.5);
    // One infinite bound is enough to fail the interval, even though the lane's lower bound is
    // finite. The NaN in interval 20 comes later and must not be the one reported.
    block[12].lanes.lanes[4].upper = std::numeric_limits<double>::infinity();
    block[20].lanes.lanes[0].lower = std::numeric_limits<double>::quiet_NaN();
    const auto result = prefilter::bound_block({}, kernel, block);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), 12u);

    // Finite lanes whose weighted sum overflows fail where the sum does.
    Block huge = constant_block(0.5);
    for (std::size_t n = 20; n < pr::dense_points; ++n) {
        for (Enclosure& lane : huge[n].lanes.lanes) {
            // At interval 20 only row 0 meets these lanes, with total weight 1/5040, so the sum is
            // still finite. It overflows a few intervals later as the heavier rows arrive, which
            // is why the check below is a lower bound.
            lane = {-1.7e308, 1.7e308};
        }
    }
    const auto overflow = prefilter::bound_block({}, kernel, huge);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_GE(overflow.error(), 20u);
}

TEST(BoundPrefilter, PackedAndPortableFormsGiveTheSameEnclosures) {
    const pr::MomentPrefilterKernel scalar = prefilter::build_kernel_tables(portable);
    const pr::MomentPrefilterKernel packed = prefilter::build_kernel_tables(everything);
    std::mt19937_64 random(13);
    pr::PrefilterBoundHistory a;
    pr::PrefilterBoundHistory b;
    for (int sample = 0; sample < 20; ++sample) {
        Block block = random_block(random, 1e-9);
        // One exact zero lane per sample, in a different interval each time, takes both forms
        // through the exact-zero case beside the ordinary widened lanes.
        block[static_cast<std::size_t>(sample)].lanes.lanes[sample % 8] = {0.0, 0.0};
        const auto x = prefilter::bound_block(a, scalar, block);
        const auto y = prefilter::bound_block(b, packed, block);
        ASSERT_TRUE(x && y);
        for (std::size_t n = 0; n < pr::dense_points; ++n) {
            ASSERT_TRUE(same_bits(x->values[n], y->values[n])) << sample << " " << n;
        }
        a = x->history;
        b = y->history;
    }
    // The histories must agree as well, since a difference there would show up only in a later
    // block.
    EXPECT_EQ(a, b);
}

TEST(BoundPrefilter, FrameBoundReadsTheBlockThenTheHistory) {
    std::mt19937_64 random(1);
    const Block block = random_block(random, 1e-6);
    pr::PrefilterBoundHistory history;
    history.position = 6;
    for (std::size_t i = 0; i < 8; ++i) {
        // Each entry carries its own index in lane 2, so the value returned names the slot that
        // was read.
        history.entries[i].lanes[2] = {static_cast<double>(i), static_cast<double>(i)};
    }
    // Interval 10 less tap 3 is 7, which is inside the block, so the history isn't consulted.
    EXPECT_EQ(prefilter::frame_bound(block, history, 10, 3, 2), block[7].lanes.lanes[2]);
    // n - t = -1: the entry before the position.
    EXPECT_EQ(prefilter::frame_bound(block, history, 2, 3, 2), (Enclosure{5.0, 5.0}));
    // Seven intervals back from position 6 is -1, which wraps to slot 7. Tap 8 would reach past
    // the eight stored entries and is a program fault.
    EXPECT_EQ(prefilter::frame_bound(block, history, 0, 7, 2), (Enclosure{7.0, 7.0}));
    EXPECT_DEATH((void)prefilter::frame_bound(block, history, 0, 8, 2),
                 "a prefilter read names an interval, tap and lane of the block");
}

TEST(Prefilters, NeverAllocate) {
    const pr::MomentPrefilterKernel kernel = prefilter::build_kernel_tables();
    std::mt19937_64 random(2);
    const Block block = random_block(random, 1e-9);
    // Both histories are passed in and returned by value, so carrying them from block to block
    // must not touch the heap either.
    const auto allocations = base_core::testing::allocations_in([&] {
        pr::PrefilterPointHistory point;
        pr::PrefilterBoundHistory bound;
        for (int sample = 0; sample < 4; ++sample) {
            point = prefilter::point_block(kernel, point, block)->history;
            bound = prefilter::bound_block(bound, kernel, block)->history;
        }
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_prefilter_test
