// The packed enclosure kernels: the dispatch rules, the scalar kernels'
// exact-zero and non-finite behaviour, and the four-lane kernels giving the
// scalar kernels' bits lane for lane on every kind of block.
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include "enclosure_testing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {
namespace enclosure_packed_test {

using dsp_core::Enclosure;
namespace interval = dsp_core::interval;
namespace packed = dsp_core::packed;
using namespace dsp_core::testing;
using Lanes = std::vector<Enclosure>;

// Random lanes: finite of mixed sign and magnitude, with exact zeros, points
// and reversed pairs among them.
Lanes random_lanes(std::mt19937_64& random, std::size_t n) {
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    // Kinds 0, 1 and 2 give an exact zero, a point and a reversed pair, about one lane in ten
    // each; the other seven values give an ordered pair.
    std::uniform_int_distribution<int> kind(0, 9);
    Lanes lanes(n);
    for (Enclosure& e : lanes) {
        // Both values are drawn before the kind is known, so a lane uses them up even when it
        // becomes an exact zero.
        const double a = value(random);
        const double b = value(random);
        switch (kind(random)) {
        case 0:
            e = {0.0, 0.0};
            break;
        case 1:
            e = {a, a};
            break;
        case 2:
            // Larger value first on purpose: the kernels must agree on reversed bounds as well.
            e = {std::max(a, b), std::min(a, b)};
            break;
        default:
            e = {std::min(a, b), std::max(a, b)};
            break;
        }
    }
    return lanes;
}

// One situation for all four kernels: three operand arrays, the lane
// argument, the scalar argument and the tap.
struct Situation {
    const char* name;
    Lanes a;
    Lanes b;
    Lanes acc;
    Enclosure x;
    double h;
};

// All situations draw from one generator, so adding or moving one changes the random lanes of
// those after it. The three arrays of a situation have equal length, which the kernels called on
// them require.
std::vector<Situation> situations() {
    std::mt19937_64 random(105);
    std::vector<Situation> out;
    // The lengths cover no lanes, less than one block of four, whole blocks, and blocks with a
    // remainder: 31 is seven blocks and three single lanes.
    for (const std::size_t n : {0U, 1U, 3U, 4U, 5U, 8U, 24U, 31U}) {
        // Braced initialisers are evaluated left to right, so the three arrays take their draws in
        // a fixed order.
        out.push_back({"random lanes",
                       random_lanes(random, n),
                       random_lanes(random, n),
                       random_lanes(random, n),
                       {-0.75, 1.5},
                       0.375});
    }
    Situation five{"five lanes: one block and one scalar lane",
                   random_lanes(random, 5),
                   random_lanes(random, 5),
                   random_lanes(random, 5),
                   {0.5, 2.0},
                   -1.25};
    out.push_back(five);

    Situation infinite{"a block with an infinite bound",
                       random_lanes(random, 12),
                       random_lanes(random, 12),
                       random_lanes(random, 12),
                       {1.0, 1.5},
                       2.0};
    // Lane 5 is in the second block and lane 9 in the third, so the first block stays finite and
    // finite and non-finite blocks follow each other in one call.
    infinite.a[5] = {1.0, inf};
    infinite.acc[9] = {-inf, 0.5};
    out.push_back(infinite);

    Situation overflow{"a block that overflows", random_lanes(random, 8), random_lanes(random, 8),
                       random_lanes(random, 8),  {1e200, 2e200},          1e300};
    // 1e200 times the argument's 1e200 is beyond the binary64 limit of about 1.8e308, so lane 2
    // overflows in the product. Lane 6, in the other block, starts at the largest finite value,
    // where the sum or its outward step can overflow.
    overflow.a[2] = {1e200, 3e200};
    overflow.b[2] = {1e300, 1e308};
    overflow.acc[6] = {max_finite, max_finite};
    out.push_back(overflow);

    Situation nan_lanes{"NaN bounds",
                        random_lanes(random, 8),
                        random_lanes(random, 8),
                        random_lanes(random, 8),
                        {0.25, 0.5},
                        3.0};
    // The NaNs differ in operand and in position: a lower bound in lane 1, an upper bound in lane
    // 4, the first of its block, and both bounds in lane 7, the last.
    nan_lanes.a[1] = {qnan, 1.0};
    nan_lanes.b[4] = {0.0, qnan};
    nan_lanes.acc[7] = {qnan, qnan};
    out.push_back(nan_lanes);

    // Bounds one unit apart the wrong way round: adding a tiny term leaves the
    // raw sum reversed (the whole line), which the outward step alone would
    // turn into an ordered pair.
    Situation reversed{"reversed bounds one unit apart", Lanes(4, {1.0, 1.0}), Lanes(4, {1.0, 1.0}),
                       Lanes(4, {up(1.0), 1.0}),         {1e-300, 1e-300},     1e-300};
    // Lane 0 has a reversed source too, so the product as well as the sum meets reversed bounds
    // there.
    reversed.a[0] = {up(1.0), 1.0};
    out.push_back(reversed);

    // Nine lanes are two blocks and one lane over, so the zero rules are met in the blocks and in
    // the remainder.
    out.push_back({"exact zeros everywhere", Lanes(9), Lanes(9), Lanes(9), {0.0, 0.0}, 0.0});
    out.push_back({"a whole-line argument",
                   random_lanes(random, 8),
                   random_lanes(random, 8),
                   random_lanes(random, 8),
                   {-inf, inf},
                   inf});
    out.push_back({"a NaN argument and tap",
                   random_lanes(random, 8),
                   random_lanes(random, 8),
                   random_lanes(random, 8),
                   {qnan, 1.0},
                   qnan});
    return out;
}

TEST(PackedKernels, FourLaneKernelsGiveTheScalarBits) {
    // Without the vector kernels the comparison would only set the scalar code against itself, so
    // the test is skipped instead of passing emptily.
    if (!packed::vector_kernels_available()) {
        GTEST_SKIP() << "no AVX2 here: the four-lane entries run the scalar kernels";
    }
    for (const Situation& s : situations()) {
        SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(s.acc.size()) + " lanes");
        {
            // The kernels write into the accumulator, so each one needs its own copy of the
            // starting values.
            Lanes scalar = s.acc;
            Lanes vector = s.acc;
            packed::accumulate_scaled_scalar(s.a, scalar, s.x);
            packed::accumulate_scaled_avx2(s.a, vector, s.x);
            EXPECT_TRUE(same_bits(vector, scalar)) << "accumulate_scaled";
        }
        {
            Lanes scalar = s.acc;
            Lanes vector = s.acc;
            packed::horner_step_scalar(s.a, scalar, s.x);
            packed::horner_step_avx2(s.a, vector, s.x);
            EXPECT_TRUE(same_bits(vector, scalar)) << "horner_step";
        }
        {
            Lanes scalar = s.acc;
            // The expected bits come from the scalar step run on one-lane spans, each with its own
            // argument s.b[i]. With no lanes the loop does not run, so no element address is taken
            // from an empty array.
            for (std::size_t i = 0; i < scalar.size(); ++i) {
                packed::horner_step_scalar(std::span(&s.a[i], 1), std::span(&scalar[i], 1), s.b[i]);
            }
            Lanes vector = s.acc;
            // The arguments come first and the coefficients second, so b and a appear in the
            // opposite order to the loop above.
            packed::horner_step_lanes(s.b, s.a, vector);
            EXPECT_TRUE(same_bits(vector, scalar)) << "horner_step_lanes";
        }
        {
            Lanes scalar = s.acc;
            Lanes vector = s.acc;
            packed::accumulate_symmetric_scalar(s.a, s.b, scalar, s.h);
            packed::accumulate_symmetric_avx2(s.a, s.b, vector, s.h);
            EXPECT_TRUE(same_bits(vector, scalar)) << "accumulate_symmetric";
        }
    }
}

TEST(PackedKernels, DispatchGivesTheSameBitsForEitherChoice) {
    // This test needs no skip, since the dispatching entries accept either choice on any machine.
    for (const Situation& s : situations()) {
        SCOPED_TRACE(s.name);
        Lanes results[2] = {s.acc, s.acc};
        for (const bool use_vector : {false, true}) {
            Lanes& acc = results[use_vector ? 1 : 0];
            // The three kernels run in sequence on one accumulator, so later ones also start from
            // bounds already widened, infinite or NaN.
            packed::accumulate_scaled(use_vector, s.a, acc, s.x);
            packed::horner_step(use_vector, s.b, acc, s.x);
            packed::accumulate_symmetric(use_vector, s.a, s.b, acc, s.h);
        }
        EXPECT_TRUE(same_bits(results[1], results[0]));
    }
}

TEST(PackedKernels, ScalarKernelsFollowTheExactZeroRules) {
    // accumulate_scaled: exact-zero sources are skipped, an exact-zero
    // accumulator takes the product, others add it.
    Lanes acc{{0.0, 0.0}, {1.0, 1.0}, {qnan, inf}, {2.0, 3.0}};
    const Lanes src{{1.0, 1.0}, {0.0, -0.0}, {0.0, 0.0}, {1.0, 1.0}};
    packed::accumulate_scaled(false, src, acc, {2.0, 2.0});
    // Lane 0 takes 1 times 2 and is widened once, with no sum to widen again. Lanes 1 and 2 have
    // zero sources and keep their bits, even {qnan, inf}. Lane 3 is widened twice, after the
    // product and after the sum: 2 + 2 below and 2 + 3 above.
    EXPECT_TRUE(same_bits(acc, Lanes{{down(2.0), up(2.0)},
                                     {1.0, 1.0},
                                     {qnan, inf},
                                     {down(down(2.0) + 2.0), up(up(2.0) + 3.0)}}));

    // horner_step: acc ⊗ x then ⊕ coefficient.
    Lanes horner{{0.0, 0.0}, {1.0, 2.0}, {1.0, 1.0}};
    const Lanes coef{{5.0, 5.0}, {0.0, 0.0}, {1.0, 1.0}};
    packed::horner_step(false, coef, horner, {3.0, 3.0});
    // Lane 0 keeps an exact zero through the product, so the coefficient 5 arrives unwidened. Lane
    // 1 has a zero coefficient, so the product of {1, 2} and 3 is widened once. Lane 2 goes
    // through both steps and is widened twice.
    EXPECT_TRUE(same_bits(
        horner,
        Lanes{{5.0, 5.0}, {down(3.0), up(6.0)}, {down(down(3.0) + 1.0), up(up(3.0) + 1.0)}}));

    // accumulate_symmetric: an exact-zero sum with a finite tap adds nothing.
    Lanes sym{{1.0, 1.0}, {1.0, 1.0}};
    const Lanes a{{0.0, 0.0}, {1.0, 1.0}};
    const Lanes b{{-0.0, 0.0}, {1.0, 1.0}};
    packed::accumulate_symmetric(false, a, b, sym, 0.5);
    EXPECT_TRUE(same_bits(sym[0], {1.0, 1.0}));
    // Three widenings in a row: a + b gives {down(2), up(2)}, the tap 0.5 scales that and steps it
    // outward, and the addition to the accumulator steps it once more.
    EXPECT_TRUE(same_bits(
        sym[1], interval::add({1.0, 1.0}, interval::outward(down(2.0) * 0.5, up(2.0) * 0.5))));
}

TEST(PackedKernels, ExactZeroArgumentsAndTapsChangeNothing) {
    for (const bool use_vector : {false, true}) {
        SCOPED_TRACE(use_vector ? "four-lane choice" : "scalar choice");
        // Any arithmetic at all would show on these values: {1, 2} would widen and the reversed
        // pair {inf, -inf} would become the whole line. Five lanes reach both a full block and a
        // single lane.
        const Lanes held{{qnan, qnan}, {-inf, inf}, {1.0, 2.0}, {qnan, 0.0}, {inf, -inf}};
        const Lanes src{{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}};
        for (const Enclosure zero : {Enclosure{0.0, 0.0}, Enclosure{-0.0, 0.0}}) {
            Lanes acc = held;
            packed::accumulate_scaled(use_vector, src, acc, zero);
            EXPECT_TRUE(same_bits(acc, held)) << "accumulate_scaled, x exact zero";

            Lanes copied = held;
            packed::horner_step(use_vector, src, copied, zero);
            // An exact-zero argument makes the product zero whatever the accumulator held, so even
            // its NaN lanes are replaced by the coefficients bit for bit.
            EXPECT_TRUE(same_bits(copied, src)) << "horner_step copies the coefficients";
        }
        for (const double h : {0.0, -0.0}) {
            Lanes acc = held;
            packed::accumulate_symmetric(use_vector, src, src, acc, h);
            EXPECT_TRUE(same_bits(acc, held)) << "accumulate_symmetric, h = " << h;
        }
    }
}

TEST(PackedKernels, ANaNTapGivesTheWholeLineOnEveryTouchedLane) {
    for (const bool use_vector : {false, true}) {
        SCOPED_TRACE(use_vector ? "four-lane choice" : "scalar choice");
        const Lanes a{{1.0, 2.0}, {0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}};
        const Lanes b{{1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}};
        // The arrays have 5, 4 and 6 lanes, and this kernel works over the shortest, so lanes 4
        // and 5 of the accumulator stay as they are. Lane 1 has an exact-zero sum but is still
        // touched, because the zero shortcut needs a finite tap.
        Lanes acc(6, Enclosure{1.0, 1.0});
        packed::accumulate_symmetric(use_vector, a, b, acc, qnan);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(same_bits(acc[i], {-inf, inf})) << "lane " << i;
        }
        EXPECT_TRUE(same_bits(acc[4], {1.0, 1.0})) << "beyond the common length";
    }
}

TEST(PackedKernels, LaneWiseHornerRunsOverTheAccumulatorsLanes) {
    // The arguments and coefficients have six lanes and the accumulator five, so the pair of nines
    // must be ignored.
    const Lanes x{{2.0, 2.0}, {0.0, 0.0}, {-1.0, 1.0}, {0.5, 0.5}, {3.0, 3.0}, {9.0, 9.0}};
    const Lanes coef{{1.0, 1.0}, {7.0, 7.0}, {0.0, 0.0}, {0.0, 0.0}, {-1.0, -1.0}, {9.0, 9.0}};
    Lanes acc{{1.0, 1.0}, {5.0, 5.0}, {2.0, 2.0}, {0.0, 0.0}, {1.0, 1.0}};
    packed::horner_step_lanes(x, coef, acc);
    // Lane 1 has a zero argument and takes its coefficient 7 unchanged. Lane 2 forms 2 times {-1,
    // 1} and, with a zero coefficient, is widened once. Lane 3 stays an exact zero. Lanes 0 and 4
    // are widened twice, as in 1 times 3 minus 1.
    EXPECT_TRUE(same_bits(acc, Lanes{{down(down(2.0) + 1.0), up(up(2.0) + 1.0)},
                                     {7.0, 7.0},
                                     {down(-2.0), up(2.0)},
                                     {0.0, 0.0},
                                     {down(down(3.0) - 1.0), up(up(3.0) - 1.0)}}));
}

TEST(PackedKernelsDeathTest, MismatchedLengthsAreProgramFaults) {
    const Lanes three(3, Enclosure{1.0, 1.0});
    Lanes four(4, Enclosure{1.0, 1.0});
    for (const bool use_vector : {false, true}) {
        EXPECT_DEATH(packed::accumulate_scaled(use_vector, three, four, {1.0, 1.0}),
                     "equal lengths \\(source 3, accumulator 4\\)");
        // The argument is an exact zero here, so the length check must come before the shortcut
        // that copies the coefficients.
        EXPECT_DEATH(packed::horner_step(use_vector, three, four, {0.0, 0.0}),
                     "equal lengths \\(coefficients 3, accumulator 4\\)");
    }
    // Longer operands are allowed for the lane-wise step; only a shortage is a fault, here three
    // arguments for four accumulator lanes.
    EXPECT_DEATH(packed::horner_step_lanes(three, four, four),
                 "lane-wise Horner arguments and coefficients cover every accumulator lane");
}

} // namespace enclosure_packed_test
} // namespace
