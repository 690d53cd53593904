// Cycle starts: the earliest start stays, a future one is replaced, a
// cleared cycle begins anew.
#include <quira_kit/animation/cycle.hpp>

#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quira_kit {
namespace {
namespace cycle_test {

// The key is already complete here, because cycle_start and clear_cycle_start take the entry's own
// id. cycle_phase takes the plain widget id instead: the phase tests below pass
// Id::of("progress-busy") and find the start under this same key.
const Id spinner = Id::of("progress-busy").with("quira-cycle");

// cycle_start returns the start in effect, not the time it was given, so the call at 2.5 still
// answers 2.0. Clearing removes the entry altogether rather than writing zero, which is why the
// next call can store 7.0.
TEST(CycleStart, TheEarliestStartStaysUntilCleared) {
    KitMemory memory;
    EXPECT_EQ(cycle_start(memory, spinner, 2.0), 2.0);
    EXPECT_EQ(cycle_start(memory, spinner, 2.5), 2.0);
    clear_cycle_start(memory, spinner);
    EXPECT_EQ(memory.get<double>(spinner), std::nullopt);
    EXPECT_EQ(cycle_start(memory, spinner, 7.0), 7.0) << "the next run begins at phase 0";
}

// A start of 9.0 seen at 4.0 would give a negative elapsed time. The last call shows that the
// replacement was stored and not just returned: at 4.5 the start is still 4.0.
TEST(CycleStart, AStartAfterNowIsReplaced) {
    KitMemory memory;
    cycle_start(memory, spinner, 9.0);
    EXPECT_EQ(cycle_start(memory, spinner, 4.0), 4.0);
    EXPECT_EQ(cycle_start(memory, spinner, 4.5), 4.0);
}

TEST(CyclePhase, RunsFromItsStartAndRepaintsEverySixteenMilliseconds) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240), 0.01);
    const Id bar = Id::of("progress-busy");
    // The phase starts out as -1, which no cycle yields, so a frame function that never ran could
    // not pass for phase 0.
    const auto phase = [&](bool running, double period, bool reduced = false) {
        float value = -1.0f;
        const FrameOutcome outcome =
            driver.frame([&](Host& h) { value = cycle_phase(h, bar, reduced, running, period); });
        return std::pair(value, outcome.repaint);
    };
    driver.advance(1.0);
    const auto [first, repaint] = phase(true, 0.8);
    EXPECT_EQ(first, 0.0f);
    // A cycle asks for a delayed frame, not an immediate one, so a spinner does not redraw as fast
    // as the host can go.
    EXPECT_FALSE(repaint.now);
    ASSERT_TRUE(repaint.after_s);
    EXPECT_DOUBLE_EQ(*repaint.after_s, 0.016);
    EXPECT_EQ(host.memory().get<double>(bar.with("quira-cycle")), 1.0);

    driver.advance(0.19); // the next frame is 0.2 s after the start
    // 0.2 s of a 0.8 s period is a phase of 0.25.
    EXPECT_NEAR(phase(true, 0.8).first, 0.25f, 1e-5f);
    // Each frame moves the clock on by its 0.01 s step: the frame at 1.20 leaves 1.21, and 0.69
    // more gives 1.90. Then 0.9 / 0.8 = 1.125, and the whole turn is dropped.
    driver.advance(0.69); // 0.9 s: once round and an eighth
    EXPECT_NEAR(phase(true, 0.8).first, 0.125f, 1e-5f);
}

TEST(CyclePhase, StoppingReducingOrABadPeriodForgetsTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool running;
        bool reduced;
        double period;
    };
    // Each case spoils one condition and leaves the others good, so each is shown to stop the
    // cycle by itself.
    for (const Case& c :
         {Case{"stopped", false, false, 1.0}, Case{"reduced", true, true, 1.0},
          Case{"zero period", true, false, 0.0}, Case{"negative period", true, false, -1.0},
          Case{"NaN period", true, false, nan},
          Case{"infinite period", true, false, std::numeric_limits<double>::infinity()}}) {
        SCOPED_TRACE(c.name);
        Host host;
        SimulatedDriver driver(host, ImVec2(320, 240), 0.01);
        const Id bar = Id::of("progress-busy");
        // A good frame comes first so that a start is stored; otherwise the check that it is gone
        // would pass without anything being cleared.
        driver.frame([&](Host& h) { cycle_phase(h, bar, false, true, 1.0); });
        float value = -1.0f;
        const FrameOutcome outcome = driver.frame(
            [&](Host& h) { value = cycle_phase(h, bar, c.reduced, c.running, c.period); });
        EXPECT_EQ(value, 0.0f);
        EXPECT_TRUE(outcome.repaint.is_idle());
        EXPECT_FALSE(host.memory().get<double>(bar.with("quira-cycle")));
        // The pause makes a kept start visible: this frame runs at 0.52 s, so a start left over
        // from time 0 would give a phase of 0.52 instead of 0.
        driver.advance(0.5);
        driver.frame([&](Host& h) { value = cycle_phase(h, bar, false, true, 1.0); });
        EXPECT_EQ(value, 0.0f) << "running again begins at phase 0";
    }
}

} // namespace cycle_test
} // namespace
} // namespace quira_kit
