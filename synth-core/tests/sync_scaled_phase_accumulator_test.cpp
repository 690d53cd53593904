// The scaled phase accumulator: exact steps, wraps up and down with their
// times, and the silent move of a phase at 0 stepping backwards.
#include <synth_core/synth/sync/laws/scaled_phase_accumulator.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sync_scaled_phase_accumulator_test {
namespace {

using synth_core::sync::ScaledAdvance;
using synth_core::sync::ScaledPhaseAccumulator;

constexpr double below_one = 0.99999999999999989;

TEST(ScaledPhaseAccumulator, WrapsUpAndDownWithTheirTimes) {
    struct Case {
        std::string name;
        double start;     // Hz advanced over one frame first, from phase 0
        double frequency; // then this over dt
        double dt;
        ScaledAdvance expected;
    };
    const Case cases[] = {
        {"reaching the rate exactly wraps", 24000.0, 24000.0, 1.0, {true, 1.0, 1, 0.5, 0.0}},
        {"an upward wrap within the step", 36000.0, 24000.0, 1.0, {true, 0.5, 1, 0.75, 0.25}},
        {"a downward wrap", 12000.0, -24000.0, 1.0, {true, 0.5, -1, 0.25, 0.75}},
        // The numerator stands at the rate itself, the top of the period.
        {"reaching 0 from above wraps down",
         12000.0,
         -12000.0,
         1.0,
         {true, 1.0, -1, 0.25, below_one}},
        {"no wrap", 12000.0, 12000.0, 1.0, {false, 0.0, 0, 0.25, 0.5}},
        {"a half step wraps within dt", 36000.0, 48000.0, 0.5, {true, 0.25, 1, 0.75, 0.25}},
        {"a phase at 0 stepping back moves below 1 silently",
         0.0,
         -480.0,
         1.0,
         {false, 0.0, 0, 0.0, 0.99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScaledPhaseAccumulator accumulator(48000.0);
        (void)accumulator.advance(c.start, 1.0);
        const ScaledAdvance advanced = accumulator.advance(c.frequency, c.dt);
        EXPECT_EQ(advanced.wrapped, c.expected.wrapped);
        EXPECT_EQ(advanced.direction, c.expected.direction);
        EXPECT_DOUBLE_EQ(advanced.wrap_time, c.expected.wrap_time);
        EXPECT_DOUBLE_EQ(advanced.phase_before, c.expected.phase_before);
        EXPECT_DOUBLE_EQ(advanced.phase_after, c.expected.phase_after);
    }
}

TEST(ScaledPhaseAccumulator, ATinyStepBackFromZeroReadsTheLargestPhaseBelowOne) {
    // 48000 − 1e−12 rounds to the rate itself, so the numerator stands at
    // c = d with a tiny negative low part: the phase reads just below 1.
    ScaledPhaseAccumulator accumulator(48000.0);
    const ScaledAdvance advanced = accumulator.advance(-1e-12, 1.0);
    EXPECT_FALSE(advanced.wrapped);
    EXPECT_EQ(accumulator.high(), 48000.0);
    EXPECT_LT(accumulator.low(), 0.0);
    EXPECT_EQ(advanced.phase_after, below_one);
}

TEST(ScaledPhaseAccumulator, OneHertzComesBackToExactlyZeroAfterOneSecond) {
    ScaledPhaseAccumulator accumulator(48000.0);
    std::uint64_t wraps = 0;
    for (int frame = 0; frame < 48000; ++frame) {
        wraps += accumulator.advance(1.0, 1.0).wrapped ? 1 : 0;
    }
    EXPECT_EQ(wraps, 1U);
    EXPECT_EQ(accumulator.high(), 0.0);
    EXPECT_EQ(accumulator.low(), 0.0);
    EXPECT_EQ(accumulator.phase(), 0.0);
    accumulator.reset();
    EXPECT_EQ(accumulator, ScaledPhaseAccumulator(48000.0));
}

} // namespace
} // namespace sync_scaled_phase_accumulator_test
