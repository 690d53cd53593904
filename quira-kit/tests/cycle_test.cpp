// Cycle starts: the earliest start stays, a future one is replaced, a
// cleared cycle begins anew.
#include <quira_kit/animation/cycle.hpp>

#include <gtest/gtest.h>

namespace quira_kit {
namespace {

const Id spinner = Id::of("progress-busy").with("quira-cycle");

TEST(CycleStart, TheEarliestStartStaysUntilCleared) {
    KitMemory memory;
    EXPECT_EQ(cycle_start(memory, spinner, 2.0), 2.0);
    EXPECT_EQ(cycle_start(memory, spinner, 2.5), 2.0);
    clear_cycle_start(memory, spinner);
    EXPECT_EQ(memory.get<double>(spinner), std::nullopt);
    EXPECT_EQ(cycle_start(memory, spinner, 7.0), 7.0) << "the next run begins at phase 0";
}

TEST(CycleStart, AStartAfterNowIsReplaced) {
    KitMemory memory;
    cycle_start(memory, spinner, 9.0);
    EXPECT_EQ(cycle_start(memory, spinner, 4.0), 4.0);
    EXPECT_EQ(cycle_start(memory, spinner, 4.5), 4.0);
}

} // namespace
} // namespace quira_kit
