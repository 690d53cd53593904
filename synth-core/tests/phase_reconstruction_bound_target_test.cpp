// The decimator's bound target and the return with a bound: exact zeros,
// enclosures of the exact cascade, failures by stage and lane with the
// states untouched, and the packed step's forms giving the same enclosures.
#include <synth_core/synth/phase_reconstruction/bound_target.hpp>
#include <synth_core/synth/phase_reconstruction/decimator.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include "phase_reconstruction_testing.hpp"

#include <base_core/testing/allocation_counter.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace phase_reconstruction_bound_target_test {

using phase_reconstruction_testing::everything;
using phase_reconstruction_testing::portable;
using phase_reconstruction_testing::same_bits;
using phase_reconstruction_testing::tables_for;
namespace pr = synth_core::phase_reconstruction;
using dsp_core::Enclosure;
using pr::BoundReturnFailure;
using pr::BoundReturnStep;
using pr::BoundTargetState;
using pr::DecimationStage;
using pr::PhaseReturnFailure;

using Values = std::array<double, pr::dense_points>;
using Enclosures = std::array<Enclosure, pr::dense_points>;
using Wide = __float128;

// Both ends count as inside, and widening a binary64 bound to 113 bits is exact, so the comparison
// itself rounds nothing. A NaN bound makes it false.
bool contains(const Enclosure& e, Wide value) {
    return static_cast<Wide>(e.lower) <= value && value <= static_cast<Wide>(e.upper);
}

// Both ends sit on the value, so any width in a result comes from the cascade's own rounding and
// not from its input.
Enclosures points(const Values& values) {
    Enclosures out{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = {values[i], values[i]};
    }
    return out;
}

// The cascade written plainly over whole histories, in 113-bit arithmetic
// with the binary64 taps: the exact return but for rounding far below the
// enclosures' widths.
class WideCascade {
public:
    explicit WideCascade(const pr::DecimatorKernels& kernels) : kernels_(kernels) {}

    // Takes one dense block and returns one output sample. Each of the four stages halves the
    // count, so 32 values would leave 2 for the final filter. The histories persist between calls,
    // so blocks must be pushed in order, silent ones included.
    Wide push(const Values& dense) {
        std::vector<Wide> values(dense.begin(), dense.end());
        for (std::size_t s = 0; s < 4; ++s) {
            values = halfband(s, values);
        }
        for (const Wide v : values) {
            final_.push_back(v);
        }
        Wide sum = 0;
        const std::size_t newest = final_.size() - 1;
        for (std::size_t t = 0; t < 129; ++t) {
            // The final filter is symmetric, so taps 0 to 64 are enough: t = 64 is the centre, and
            // t = 63 and t = 65 both read tap 63.
            const std::size_t tap = t <= 64 ? t : 128 - t;
            // Reads entry newest + t - 128, from the oldest of the window at t = 0 to the newest
            // at t = 128.
            sum += kernels_.final[tap] * at(final_, newest + t, 128);
        }
        return sum;
    }

private:
    // The entry `index - back` of a history that began in silence.
    static Wide at(const std::vector<Wide>& history, std::size_t index, std::size_t back) {
        // The test has to come before the subtraction because the indices are unsigned: index 3
        // with back 5 would wrap to a huge number instead of going negative.
        return index < back ? Wide(0) : history[index - back];
    }

    // Yields one output per input pair. The input length must be even, since input[i + 1] is read
    // for each even i.
    std::vector<Wide> halfband(std::size_t s, const std::vector<Wide>& input) {
        std::vector<Wide>& even = even_[s];
        std::vector<Wide>& odd = odd_[s];
        std::vector<Wide> out;
        for (std::size_t i = 0; i < input.size(); i += 2) {
            even.push_back(input[i]);
            odd.push_back(input[i + 1]);
        }
        // The block is already appended, so this is the index of its first new pair: with 16
        // earlier pairs and a block of 32 values, 32 - 16 = 16.
        const std::size_t first = even.size() - input.size() / 2;
        for (std::size_t q = first; q < even.size(); ++q) {
            // The centre tap reads odd[q - 16], which is input 2q - 31, the point about which the
            // even taps below are symmetric. Index and back are passed separately so that the time
            // before the start reads as silence.
            Wide y = at(odd, q + 16, 32) * Wide(0.5);
            for (std::size_t t = 0; t < 16; ++t) {
                // The pair is even[q - 31 + t] and even[q - t]: the two ends of a 32-entry window
                // for t = 0, and its middle neighbours q - 16 and q - 15 for t = 15.
                y += kernels_.halfband[t] * (at(even, q + t, 31) + at(even, q + 31, t + 31));
            }
            out.push_back(y);
        }
        return out;
    }

    pr::DecimatorKernels kernels_;
    std::array<std::vector<Wide>, 4> even_;
    std::array<std::vector<Wide>, 4> odd_;
    std::vector<Wide> final_;
};

class BoundTargetTest : public testing::Test {
protected:
    const pr::DecimatorKernels kernels = pr::decimator::build_kernels(portable);
    // GoogleTest constructs the fixture anew for each test, so each one begins with fresh
    // histories.
    std::unique_ptr<BoundTargetState> state = std::make_unique<BoundTargetState>();
};

// Rounding outward from a zero sum would leave a tiny nonzero bound, which would then spread
// through the histories. Both the output and the stored entries are therefore checked.
TEST_F(BoundTargetTest, ZerosGiveExactZerosEverywhere) {
    const Enclosures zeros{};
    for (int n = 0; n < 5; ++n) {
        const auto out = pr::decimator::bound_target(*state, kernels, zeros);
        ASSERT_TRUE(out.has_value());
        EXPECT_TRUE(same_bits(*out, Enclosure{0.0, 0.0}));
    }
    for (const pr::EnclosureHalfbandState& stage : state->stages) {
        for (const Enclosure& e : stage.even) {
            ASSERT_TRUE(same_bits(e, Enclosure{0.0, 0.0}));
        }
    }
    for (const Enclosure& e : state->final_buffer) {
        ASSERT_TRUE(same_bits(e, Enclosure{0.0, 0.0}));
    }
}

TEST_F(BoundTargetTest, AnImpulseIsEnclosedTightly) {
    WideCascade exact(kernels);
    Values impulse{};
    // Input 31 is odd entry 15, which the first stage's centre tap moves to output 31 with weight
    // 0.5. The same happens in each later stage, so the final history receives a single 1/16 at
    // index 31 and the output traces the final taps.
    impulse[31] = 1.0;
    double widest = 0.0;
    for (int n = 0; n < 120; ++n) {
        const Values dense = n == 0 ? impulse : Values{};
        const auto out = pr::decimator::bound_target(*state, kernels, points(dense));
        ASSERT_TRUE(out.has_value());
        // The reference is pushed on every pass, zero blocks included, to keep its histories in
        // step with the state under test.
        const Wide value = exact.push(dense);
        ASSERT_TRUE(contains(*out, value)) << n;
        widest = std::max(widest, out->upper - out->lower);
    }
    // A few units in the last place of the response's largest values (~0.1).
    EXPECT_GT(widest, 0.0);
    EXPECT_LT(widest, 1e-15);
}

TEST_F(BoundTargetTest, PointInputsEncloseTheExactCascade) {
    WideCascade exact(kernels);
    std::mt19937_64 random(103);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n = 0; n < 150; ++n) {
        Values dense{};
        for (double& v : dense) {
            v = value(random);
        }
        const auto out = pr::decimator::bound_target(*state, kernels, points(dense));
        ASSERT_TRUE(out.has_value());
        ASSERT_TRUE(contains(*out, exact.push(dense))) << n;
        EXPECT_LT(out->upper - out->lower, 1e-13);
    }
}

TEST_F(BoundTargetTest, ZeroTapsAddNoWidening) {
    pr::DecimatorKernels silent = kernels;
    // Only the stored taps are cleared. The halfband centre weight of one half is not among them,
    // so an odd input would still pass through; that is why the odd lanes stay zero below.
    silent.halfband.fill(0.0);
    silent.final.fill(0.0);
    Enclosures dense{};
    for (std::size_t i = 0; i < dense.size(); i += 2) {
        dense[i] = {1.0, 1.0}; // even lanes reach only the taps
    }
    for (int n = 0; n < 40; ++n) {
        const auto out = pr::decimator::bound_target(*state, silent, dense);
        ASSERT_TRUE(out.has_value());
        ASSERT_TRUE(same_bits(*out, Enclosure{0.0, 0.0})) << n;
    }
}

TEST_F(BoundTargetTest, AnInfiniteInputBoundFailsAtItsLaneAndTouchesNothing) {
    Enclosures dense{};
    dense.fill({0.5, 0.75});
    ASSERT_TRUE(pr::decimator::bound_target(*state, kernels, dense).has_value());
    // The earlier successful call has filled the histories, so the comparison with this copy would
    // notice a state that was reset as well as one that was advanced.
    const BoundTargetState before = *state;
    dense[7].upper = std::numeric_limits<double>::infinity();
    // With two bad lanes, the lowest is the one reported: 7, not 20.
    dense[20].lower = std::numeric_limits<double>::quiet_NaN();
    const auto out = pr::decimator::bound_target(*state, kernels, dense);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), (PhaseReturnFailure{DecimationStage::Input, 7}));
    EXPECT_EQ(*state, before);

    // Wide finite bounds whose sums overflow fail at the first stage.
    Enclosures huge{};
    huge.fill({-1.5e308, 1.5e308});
    // The first huge block is accepted and enters the histories. The next one adds to it: half of
    // 1.5e308 from the centre tap plus the tap products exceeds the largest double, about 1.8e308.
    // The inputs themselves are finite, so the stage is not Input.
    ASSERT_TRUE(pr::decimator::bound_target(*state, kernels, huge).has_value());
    const auto overflow = pr::decimator::bound_target(*state, kernels, huge);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(), (PhaseReturnFailure{DecimationStage::Halfband1, 0}));
}

TEST(BoundTargetPackedStep, BothFormsGiveTheSameEnclosures) {
    pr::DecimatorKernels scalar = pr::decimator::build_kernels(portable);
    pr::DecimatorKernels packed = pr::decimator::build_kernels(everything);
    // The packed form is used only where the CPU has AVX2; elsewhere both kernels take the same
    // form and the comparison still holds.
    EXPECT_EQ(packed.avx2, dsp_core::cpu::features().avx2);
    auto a = std::make_unique<BoundTargetState>();
    auto b = std::make_unique<BoundTargetState>();
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n = 0; n < 200; ++n) {
        Enclosures dense{};
        for (std::size_t i = 0; i < dense.size(); ++i) {
            const double x = value(random);
            const double w = std::abs(value(random)) * 1e-9;
            // Exact zeros and points among the lanes, as the moment source gives them.
            dense[i] = (i + n) % 5 == 0   ? Enclosure{0.0, 0.0}
                       : (i + n) % 3 == 0 ? Enclosure{x, x}
                                          : Enclosure{x - w, x + w};
        }
        const auto x = pr::decimator::bound_target(*a, scalar, dense);
        const auto y = pr::decimator::bound_target(*b, packed, dense);
        ASSERT_TRUE(x.has_value() && y.has_value());
        ASSERT_TRUE(same_bits(*x, *y)) << n;
    }
    // Equal outputs could hide a difference in entries not yet used, so the whole states are
    // compared at the end.
    EXPECT_EQ(*a, *b);
}

class ReturnWithBoundTest : public testing::Test {
protected:
    std::shared_ptr<const pr::PhaseReconstructionTables> tables = tables_for(everything);
    pr::Decimator decimator{tables};
    std::unique_ptr<BoundTargetState> bound = std::make_unique<BoundTargetState>();
};

TEST_F(ReturnWithBoundTest, ASuccessReturnsAdvancedCopiesAndChangesNothing) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    auto reference = std::make_unique<pr::DecimatorState>();
    for (int n = 0; n < 60; ++n) {
        Values dense{};
        for (double& v : dense) {
            v = value(random);
        }
        // Copies taken before the call show that it leaves both the decimator and the bound state
        // alone; the advanced states exist only in the result.
        const pr::DecimatorState before = decimator.state();
        const BoundTargetState bound_before = *bound;
        const auto result = decimator.return_with_bound(*bound, dense, points(dense));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(decimator.state(), before);
        EXPECT_EQ(*bound, bound_before);

        // The plain return, run on its own state, is the reference: adding a bound must change
        // neither the sample nor the advanced state.
        const auto expected =
            pr::decimator::return_dense_block(*reference, tables->decimator, dense);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(result->sample, *expected);
        EXPECT_EQ(result->state, *reference);
        EXPECT_TRUE(result->bound.lower <= result->sample && result->sample <= result->bound.upper);
        // The caller commits the step, and must store both states together: otherwise the sample
        // and its bound would come from different histories on the next pass.
        decimator.store(result->state);
        *bound = result->bound_state;
    }
}

TEST_F(ReturnWithBoundTest, TheReturnFailureComesBeforeTheBoundTarget) {
    Values dense{};
    // Both inputs are bad, in different lanes, so the reported step and lane show which check ran
    // first.
    dense[3] = std::numeric_limits<double>::quiet_NaN();
    Enclosures enclosures{};
    enclosures[7].upper = std::numeric_limits<double>::infinity();
    const pr::DecimatorState before = decimator.state();
    const auto result = decimator.return_with_bound(*bound, dense, enclosures);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (BoundReturnFailure{BoundReturnStep::Return, {DecimationStage::Input, 3}}));

    // With the dense value repaired, only the enclosure in lane 7 is left to fail.
    dense[3] = 0.0;
    const auto bounded = decimator.return_with_bound(*bound, dense, enclosures);
    ASSERT_FALSE(bounded.has_value());
    EXPECT_EQ(bounded.error(),
              (BoundReturnFailure{BoundReturnStep::Bound, {DecimationStage::Input, 7}}));
    EXPECT_EQ(decimator.state(), before);
    EXPECT_EQ(*bound, BoundTargetState{});
}

TEST_F(ReturnWithBoundTest, NeverAllocates) {
    Values dense{};
    dense.fill(0.5);
    const Enclosures enclosures = points(dense);
    // The input is prepared outside the counted region, which covers the call and the commit of
    // both states.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4; ++n) {
            const auto result = decimator.return_with_bound(*bound, dense, enclosures);
            decimator.store(result->state);
            *bound = result->bound_state;
        }
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace phase_reconstruction_bound_target_test
