// The 32:1 return decimator: its taps, its delay and gain, the unchecked
// and checked returns, and every variant giving the portable bits.
#include <synth_core/synth/phase_reconstruction/decimator.hpp>

#include "phase_reconstruction_testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

namespace phase_reconstruction_decimator_test {

using phase_reconstruction_testing::everything;
using phase_reconstruction_testing::portable;
using phase_reconstruction_testing::same_bits;
using phase_reconstruction_testing::tables_for;
namespace pr = synth_core::phase_reconstruction;
using pr::DecimationStage;
using pr::DecimatorState;
using pr::PhaseReturnFailure;

using Block = std::array<double, pr::dense_points>;

// Each stage's even and odd buffers and the final buffer are scanned, but no position is, so a
// state that has been fed nothing but zeros still counts as silent although its positions have
// moved.
bool buffers_silent(const DecimatorState& state) {
    const auto zero = [](double v) {
        // The comparison treats minus zero as zero, while a NaN left in a buffer compares unequal
        // and makes the state not silent.
        return v == 0.0;
    };
    for (const pr::HalfbandState& stage : state.stages) {
        if (!std::all_of(stage.even.begin(), stage.even.end(), zero) ||
            !std::all_of(stage.odd.begin(), stage.odd.end(), zero)) {
            return false;
        }
    }
    return std::all_of(state.final_buffer.begin(), state.final_buffer.end(), zero);
}

// The doubled buffers: every entry and its twin hold the same value.
bool twins_agree(const DecimatorState& state) {
    // A stage's ring of 64 values is stored twice in a row, so entry i must match entry i + 64;
    // the final buffer does the same with 256. A write that reached one copy and not the other
    // would show here.
    for (const pr::HalfbandState& stage : state.stages) {
        for (std::size_t i = 0; i < 64; ++i) {
            if (!same_bits(stage.even[i], stage.even[i + 64])) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < 256; ++i) {
        if (!same_bits(state.final_buffer[i], state.final_buffer[i + 256])) {
            return false;
        }
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so each one starts from a value-initialised
// state. The kernels are the portable ones, which keeps these results independent of the
// processor.
class DecimatorTest : public testing::Test {
protected:
    const pr::DecimatorKernels kernels = pr::decimator::build_kernels(portable);
    std::unique_ptr<DecimatorState> state = std::make_unique<DecimatorState>();
};

TEST_F(DecimatorTest, TapsHaveUnitGainAtZeroFrequency) {
    // The stored taps are one half of a symmetric filter and serve pairs of samples. For a
    // constant 1 each pair sums to 2, so these taps give 2 * 0.25 = 0.5, and the centre tap
    // supplies the other half of the unit gain.
    double halfband = 0.0;
    for (const double h : kernels.halfband) {
        halfband += h;
    }
    EXPECT_NEAR(halfband, 0.25, 1e-15);
    // Entry 64 is the centre tap and counts once; the 64 entries before it stand for two mirrored
    // taps each, which makes 2 * 64 + 1 = 129 taps.
    double final_sum = kernels.final[64];
    for (std::size_t t = 0; t < 64; ++t) {
        final_sum += 2.0 * kernels.final[t];
    }
    EXPECT_NEAR(final_sum, 1.0, 1e-15);
    // The halfband taps alternate in sign away from the centre: h_15 (offset -1)
    // is the largest, and the window takes the outermost towards zero.
    EXPECT_GT(kernels.halfband[15], 0.3);
    EXPECT_LT(std::abs(kernels.halfband[0]), 1e-4);
    EXPECT_GT(kernels.final[64], kernels.final[63]);
}

TEST_F(DecimatorTest, SilenceStaysSilent) {
    const Block zeros{};
    EXPECT_TRUE(same_bits(pr::decimator::return_block(*state, kernels, zeros), 0.0));
    EXPECT_TRUE(buffers_silent(*state));
    // Positions advance even on silence. The block's 32 values enter the first stage as 16 even
    // and odd pairs, and each stage halves the count: 16, 8, 4, then 2 pairs in the last stage,
    // whose 2 outputs go to the final buffer.
    EXPECT_EQ(state->stages[0].position, 16);
    EXPECT_EQ(state->stages[3].position, 2);
    EXPECT_EQ(state->final_position, 2);
}

TEST_F(DecimatorTest, AnImpulseInTheLastLanePeaksFortySevenSamplesLater) {
    Block impulse{};
    impulse[31] = 1.0;
    const Block zeros{};
    std::size_t peak = 0;
    double largest = 0.0;
    // The loop runs far past the expected peak so that a larger value arriving later would be
    // caught. The strict comparison keeps the first of equal peaks.
    for (std::size_t n = 0; n < 200; ++n) {
        const double y = pr::decimator::return_block(*state, kernels, n == 0 ? impulse : zeros);
        if (std::abs(y) > largest) {
            largest = std::abs(y);
            peak = n;
        }
    }
    EXPECT_EQ(peak, 47u);
    // After the last tap has passed the impulse, the output is silent again.
    EXPECT_TRUE(same_bits(pr::decimator::return_block(*state, kernels, zeros), 0.0));
}

TEST_F(DecimatorTest, AConstantSettlesToItself) {
    Block ones{};
    ones.fill(1.0);
    double y = 0.0;
    // These 47 calls end one block short of the delay of 47 found for the impulse, so the filters
    // still hold many of the zeros they started with.
    for (int n = 0; n < 47; ++n) {
        y = pr::decimator::return_block(*state, kernels, ones);
    }
    EXPECT_LT(y, 0.9); // still rising through the delay
    for (int n = 0; n < 100; ++n) {
        y = pr::decimator::return_block(*state, kernels, ones);
    }
    EXPECT_NEAR(y, 1.0, 1e-13);
    EXPECT_TRUE(twins_agree(*state));
}

TEST_F(DecimatorTest, TheUncheckedReturnFiltersNonFiniteValuesAsZero) {
    // The second state gets the same blocks with 0.0 in the lane where the first gets an infinity
    // (even n) or a NaN (odd n). Equal outputs show that the bad value counted as zero.
    auto clean = std::make_unique<DecimatorState>();
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n = 0; n < 60; ++n) {
        Block dense{};
        for (double& v : dense) {
            v = value(random);
        }
        Block dirty = dense;
        dirty[n % 32] = n % 2 == 0 ? std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::quiet_NaN();
        dense[n % 32] = 0.0;
        ASSERT_TRUE(same_bits(pr::decimator::return_block(*state, kernels, dirty),
                              pr::decimator::return_block(*clean, kernels, dense)));
    }
    // Comparing the states too shows that the zero was substituted before the value was stored; a
    // stored NaN would spoil later blocks as well.
    EXPECT_EQ(*state, *clean);
}

TEST_F(DecimatorTest, TheCheckedReturnNamesTheFirstNonFiniteValue) {
    Block dense{};
    dense.fill(0.25);
    // Three good blocks come first, so the later check for an unchanged state compares real
    // contents and not just an empty state.
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(pr::decimator::return_dense_block(*state, kernels, dense).has_value());
    }
    const DecimatorState before = *state;
    Block bad = dense;
    // Lanes 5 and 9 are both bad and the error must name 5, the lower one, whichever kind of
    // non-finite value it holds.
    bad[5] = std::numeric_limits<double>::quiet_NaN();
    bad[9] = std::numeric_limits<double>::infinity();
    const auto failed = pr::decimator::return_dense_block(*state, kernels, bad);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (PhaseReturnFailure{DecimationStage::Input, 5}));
    EXPECT_EQ(*state, before);

    // Finite inputs whose pair sums overflow: the first block passes, the next
    // one's first output sums two of them.
    Block huge{};
    // Two of these add up to 3e308, above the largest double of about 1.8e308. The first stage
    // pairs samples across a window of 32 per branch and a block brings 16, so the first block
    // meets older small values in each pair; the 17th huge sample is the first to be paired with
    // another.
    huge.fill(1.5e308);
    ASSERT_TRUE(pr::decimator::return_dense_block(*state, kernels, huge).has_value());
    const auto overflow = pr::decimator::return_dense_block(*state, kernels, huge);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(), (PhaseReturnFailure{DecimationStage::Halfband1, 0}));
}

TEST_F(DecimatorTest, TheCheckedReturnOfFiniteValuesIsTheUncheckedOne) {
    auto unchecked = std::make_unique<DecimatorState>();
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int n = 0; n < 80; ++n) {
        Block dense{};
        for (double& v : dense) {
            v = value(random);
        }
        // Each return advances its own state, so the two histories stay separate and any
        // difference would carry on into later blocks and the final comparison.
        const auto checked = pr::decimator::return_dense_block(*state, kernels, dense);
        ASSERT_TRUE(checked.has_value());
        ASSERT_TRUE(same_bits(*checked, pr::decimator::return_block(*unchecked, kernels, dense)));
    }
    EXPECT_EQ(*state, *unchecked);
}

TEST(DecimatorVariants, EveryVariantGivesThePortableBits) {
    const pr::DecimatorKernels reference = pr::decimator::build_kernels(portable);
    const pr::DecimatorKernels vector = pr::decimator::build_kernels(everything);
    // The expected choice is worked out from the running processor, so the test holds on any
    // machine but exercises just the variant that this one selects.
    EXPECT_EQ(vector.variant, pr::decimator_variant(dsp_core::cpu::features()));
    EXPECT_EQ(vector.avx2, dsp_core::cpu::features().avx2);
    EXPECT_EQ(reference.variant, pr::KernelVariant::Portable);
    EXPECT_FALSE(reference.avx2);
    for (std::size_t t = 0; t < pr::halfband_taps; ++t) {
        ASSERT_TRUE(same_bits(reference.halfband[t], vector.halfband[t]));
    }

    auto a = std::make_unique<DecimatorState>();
    auto b = std::make_unique<DecimatorState>();
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n = 0; n < 400; ++n) {
        Block dense{};
        for (double& v : dense) {
            // Every fifth block is scaled by 1e200, so huge and ordinary values meet in one filter
            // window, where a different order of additions would round differently. Every seventh
            // block also carries a NaN, which both variants must replace alike.
            v = value(random) * (n % 5 == 0 ? 1e200 : 1.0);
        }
        if (n % 7 == 0) {
            dense[n % 32] = std::numeric_limits<double>::quiet_NaN();
        }
        const double x = pr::decimator::return_block(*a, reference, dense);
        const double y = pr::decimator::return_block(*b, vector, dense);
        ASSERT_TRUE(same_bits(x, y)) << n;
    }
    EXPECT_EQ(*a, *b);
}

TEST(DecimatorOwner, RunsOnTheSharedKernelsAndResets) {
    const auto tables = tables_for(everything);
    pr::Decimator decimator(tables);
    // One owner is this test and the other is the decimator, so it shares the tables and does not
    // copy them.
    EXPECT_EQ(tables.use_count(), 2);
    Block ones{};
    ones.fill(1.0);
    for (int n = 0; n < 10; ++n) {
        (void)decimator.return_block(ones);
    }
    EXPECT_FALSE(buffers_silent(decimator.state()));
    decimator.reset();
    // This is stricter than silent buffers: the positions must be back at their starting values
    // too.
    EXPECT_EQ(decimator.state(), DecimatorState{});
}

TEST(DecimationStageText, NamesAndDebugForm) {
    const std::pair<DecimationStage, const char*> names[] = {
        {DecimationStage::Input, "Input"},         {DecimationStage::Halfband1, "Halfband1"},
        {DecimationStage::Halfband2, "Halfband2"}, {DecimationStage::Halfband3, "Halfband3"},
        {DecimationStage::Halfband4, "Halfband4"}, {DecimationStage::FinalReturn, "FinalReturn"},
    };
    for (const auto& [stage, text] : names) {
        EXPECT_EQ(pr::name(stage), text);
    }
    EXPECT_EQ(pr::debug_form(PhaseReturnFailure{DecimationStage::Halfband2, 3}),
              "PhaseReturnFailure { stage: Halfband2, lane: 3 }");
}

} // namespace phase_reconstruction_decimator_test
