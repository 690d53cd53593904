// The frame-rate ceiling: how long a frame waits for its slot.
#include "shell/native/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {
namespace frame_pacer_test {

using lutmora::shell::FramePacer;

// Seconds in one slot of the default ceiling; the expected start times below are multiples of it
// or offsets from it.
constexpr double period = 1.0 / 60.0;

// Frames that ask to start at `asked`, each waiting as the pacer says; the
// times they start at.
std::vector<double> start_times(FramePacer& pacer, const std::vector<double>& asked) {
    std::vector<double> started;
    // Time is simulated: the times are plain numbers, so nothing sleeps and results don't depend
    // on the machine.
    for (const double at : asked) {
        const double start = at + pacer.wait_before_frame(at);
        // Asking again at the granted time must give exactly zero, or rounding could make a frame
        // that has already waited wait twice.
        EXPECT_EQ(pacer.wait_before_frame(start), 0.0);
        pacer.frame_started(start);
        started.push_back(start);
    }
    return started;
}

TEST(FramePacer, LetsFramesStartAtMostSixtyTimesASecond) {
    struct Case {
        const char* label;
        std::vector<double> asked;
        std::vector<double> started;
    };
    // In the late case the second frame starts 5 ms after its slot; the third asks 4 ms before 2 *
    // period and waits just those 4 ms, not a whole period after the late start.
    const Case cases[] = {
        {"back to back frames wait for their slots",
         {0.0, 0.001, 0.002, 0.003},
         {0.0, period, 2 * period, 3 * period}},
        {"a frame asked for late starts at once and keeps the grid",
         {0.0, period + 0.005, 2 * period - 0.004},
         {0.0, period + 0.005, 2 * period}},
        {"after a pause the grid starts again", {0.0, 1.0, 1.001}, {0.0, 1.0, 1.0 + period}},
        {"frames slower than the ceiling never wait",
         {0.0, 0.0208, 0.0417, 0.0625},
         {0.0, 0.0208, 0.0417, 0.0625}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new pacer for each case, so no grid carries over.
        FramePacer pacer;
        const std::vector<double> started = start_times(pacer, c.asked);
        ASSERT_EQ(started.size(), c.started.size());
        for (std::size_t i = 0; i < started.size(); ++i) {
            EXPECT_NEAR(started[i], c.started[i], 1e-12) << "frame " << i;
        }
    }
}

TEST(FramePacer, AnUnusableRateIsSixty) {
    // NaN fails every ordered comparison, so it needs its own case.
    for (const double rate : {0.0, -5.0, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_DOUBLE_EQ(FramePacer(rate).period(), period) << rate;
    }
    EXPECT_DOUBLE_EQ(FramePacer(30.0).period(), 1.0 / 30.0);
}

} // namespace frame_pacer_test
} // namespace
