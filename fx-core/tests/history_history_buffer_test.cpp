// The history buffer: where a sample written k frames ago sits, and the
// count of its non-zero entries.
#include <fx_core/history/history_buffer.hpp>
#include <fx_core/history/subnormal.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace history_history_buffer_test {
namespace {

using fx_core::HistoryBuffer;

TEST(HistoryBuffer, SamplesAreFoundByHowLongAgoTheyWereWritten) {
    HistoryBuffer line(5);
    for (int n = 1; n <= 7; ++n) {
        line.write(static_cast<float>(n));
    }
    EXPECT_EQ(line.position(), 2U);
    const struct {
        std::uint64_t ago;
        float sample;
    } cases[] = {{1, 7.0F}, {2, 6.0F}, {3, 5.0F}, {4, 4.0F},
                 {5, 3.0F}, {0, 3.0F}, {6, 7.0F}, {12, 6.0F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ago);
        EXPECT_EQ(line.ago(c.ago), c.sample);
    }
}

TEST(HistoryBuffer, TheNonZeroCountFollowsEveryWrite) {
    HistoryBuffer line(3);
    EXPECT_EQ(line.nonzero_count(), 0U);
    const struct {
        float write;
        std::uint64_t count;
    } steps[] = {{1.0F, 1},          {0.0F, 1},  {-2.0F, 2}, {0.0F, 1}, // overwrites the 1
                 {std::nanf(""), 2}, {-0.0F, 1}, {0.0F, 1},  {0.0F, 0}};
    for (const auto& step : steps) {
        line.write(step.write);
        EXPECT_EQ(line.nonzero_count(), step.count);
    }
}

TEST(HistoryBuffer, ResetZeroesAndRewinds) {
    HistoryBuffer line(4);
    line.write(1.0F);
    line.write(2.0F);
    line.reset();
    EXPECT_EQ(line.nonzero_count(), 0U);
    EXPECT_EQ(line.position(), 0U);
    for (const float s : line.samples()) {
        EXPECT_EQ(s, 0.0F);
    }
}

TEST(HistoryBufferDeathTest, AnEmptyLineIsAProgramFault) {
    EXPECT_DEATH(HistoryBuffer(0), "a history buffer holds at least one sample");
}

TEST(FlushSubnormal, SubnormalResultsBecomeZero) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(fx_core::flush_subnormal(tiny), 0.0F);
    EXPECT_EQ(fx_core::flush_subnormal(-std::numeric_limits<float>::min() / 2.0F), 0.0F);
    EXPECT_EQ(fx_core::flush_subnormal(std::numeric_limits<float>::min()),
              std::numeric_limits<float>::min());
    EXPECT_EQ(fx_core::flush_subnormal(4.9e-324), 0.0);
    EXPECT_EQ(fx_core::flush_subnormal(-1e-300), -1e-300);
    EXPECT_TRUE(std::isnan(fx_core::flush_subnormal(std::nan(""))));
}

} // namespace
} // namespace history_history_buffer_test
