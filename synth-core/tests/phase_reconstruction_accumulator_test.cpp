// The phase accumulator's three wrap rules and the phase rule of every
// reconstruction state.
#include <synth_core/synth/phase_reconstruction/phase_accumulator.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace phase_reconstruction_accumulator_test {

using synth_core::phase_reconstruction::PhaseAccumulator;
using synth_core::phase_reconstruction::PhaseStep;
using synth_core::phase_reconstruction::PhaseWrap;
using synth_core::phase_reconstruction::wrap_phase;

// Drives a PhaseAccumulator with chosen starts and steps and compares the stored phase with ==,
// without a tolerance. The finite values in the case tables are binary fractions, so their sums
// and remainders are exact. The first two tests follow a step from the old phase it returns to the
// new phase it stores; the last gives the same starts to the constructor and to wrap_phase, which
// must agree.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PhaseAccumulator, AdvanceStoresTheWrappedPhaseAndTellsHowItWrapped) {
    struct Case {
        double start;
        double increment;
        double stored;
        PhaseWrap wrap;
    };
    const Case cases[] = {
        {0.75, 0.5, 0.25, PhaseWrap::Once},     // [1, 2): one cycle off
        {0.75, -1.5, 0.25, PhaseWrap::Reduced}, // (-1, 0): one cycle on
        {0.75, 2.5, 0.25, PhaseWrap::Reduced},  // the remainder
        {0.25, 0.5, 0.75, PhaseWrap::Within},
        {0.5, -0.5, 0.0, PhaseWrap::Within},
        {0.5, 0.5, 0.0, PhaseWrap::Once},
        {0.25, -3.5, 0.75, PhaseWrap::Reduced}, // a negative remainder plus 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " by " << c.increment);
        PhaseAccumulator phase(c.start);
        const PhaseStep step = phase.advance(c.increment);
        EXPECT_EQ(step.previous, c.start);
        EXPECT_EQ(step.wrap, c.wrap);
        EXPECT_EQ(phase.phase(), c.stored);
    }
    // The numeric values are pinned, so reordering the enumerators fails here even if the wraps
    // above still match.
    EXPECT_EQ(static_cast<int>(PhaseWrap::Reduced), 0);
    EXPECT_EQ(static_cast<int>(PhaseWrap::Within), 1);
    EXPECT_EQ(static_cast<int>(PhaseWrap::Once), 2);
}

TEST(PhaseAccumulator, AdvanceHzStepsByTheFrequencyOverTheWidenedRate) {
    PhaseAccumulator phase(0.0);
    EXPECT_EQ(phase.advance_hz(440.0, 48000.0f), 0.0);
    EXPECT_EQ(phase.phase(), 440.0 / 48000.0);
    EXPECT_EQ(phase.advance_hz(-880.0, 48000.0f), 440.0 / 48000.0);
    // The expected sum keeps this order because rounding could differ in another: -440/48000 is
    // about -0.00917, and one cycle on gives about 0.99083.
    EXPECT_EQ(phase.phase(), 440.0 / 48000.0 + -880.0 / 48000.0 + 1.0);
}

TEST(PhaseAccumulator, StartingPhasesFollowThePhaseRule) {
    struct Case {
        double phase;
        double stored;
    };
    // A start that is not finite becomes 0. A negative remainder gains 1, but -3 leaves no
    // remainder and gives 0, not 1.
    const Case cases[] = {
        {-0.25, 0.75},   {2.5, 0.5},       {0.0, 0.0},  {nan, 0.0},
        {infinity, 0.0}, {-infinity, 0.0}, {-3.0, 0.0}, {7.125, 0.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(wrap_phase(c.phase), c.stored);
        EXPECT_EQ(PhaseAccumulator(c.phase).phase(), c.stored);
    }
}

} // namespace phase_reconstruction_accumulator_test
