// Program faults: a broken invariant is reported by name and aborts; a holding one does nothing.
#include <base_core/invariant.hpp>

#include <gtest/gtest.h>

namespace {
namespace invariant_test {

TEST(InvariantDeathTest, ReportsTheNamedInvariantAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(LUTMORA_INVARIANT(1 + 1 == 3, "arithmetic still works"),
                 "program fault: arithmetic still works");
}

TEST(Invariant, HoldingConditionDoesNothing) {
    int evaluated = 0;
    LUTMORA_INVARIANT(++evaluated == 1, "condition is evaluated once");
    EXPECT_EQ(evaluated, 1);
}

} // namespace invariant_test
} // namespace
