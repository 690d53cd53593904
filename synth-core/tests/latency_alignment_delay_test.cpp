// Frames through integer and fractional alignment delay lines.
#include <synth_core/synth/latency/alignment_delay.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <dsp_core/memory/resources.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

namespace {
namespace latency_alignment_delay_test {

using base_core::testing::allocations_in;
using synth_core::latency::AlignmentDelay;
using synth_core::latency::DelayKind;
using synth_core::latency::LatencyAlignment;
using synth_core::latency::StereoFrame;

// Known frames go through delay lines built by plan_unlimited or from_plan, and the tests check
// when and how they come out. Integer lines are compared frame by frame and exactly, fractional
// ones by the phase and error of a sine. A line counts the non-zero frames it stores and is at
// rest when that count is 0, so several tests push a few frames and then silence until the last
// has left. Delays can be moved but not copied, since a line may own a budget reservation.
static_assert(!std::is_copy_constructible_v<AlignmentDelay>);
// With copying ruled out, a vector that grows has to move its elements, and a move that threw
// would cost it the strong exception guarantee.
static_assert(std::is_nothrow_move_constructible_v<AlignmentDelay>);

// A distinct non-zero frame for every index.
StereoFrame ramp_frame(std::uint64_t n) {
    // Adding 1 keeps frame 0 from looking like the line's initial silence, and the right channel's
    // sign and scale expose swapped channels: n = 0 gives {1, -0.5}, n = 3 gives {4, -2}.
    return {static_cast<float>(n + 1), -static_cast<float>(n + 1) * 0.5F};
}

TEST(AlignmentDelay, IntegerLineReturnsItsInputExactlyCapacityFramesLater) {
    const float delays[] = {1.0F, 32.0F, 54.0F, 64.0F};
    for (const float wanted : delays) {
        SCOPED_TRACE(wanted);
        AlignmentDelay delay = LatencyAlignment::plan_unlimited(0.0F, wanted);
        ASSERT_EQ(delay.kind(), DelayKind::Integer);
        const std::uint64_t capacity = delay.capacity();
        ASSERT_EQ(capacity, static_cast<std::uint64_t>(wanted));
        // Three times the capacity reuses every slot more than once, and the 5 extra frames carry
        // on past a whole number of passes.
        for (std::uint64_t n = 0; n < 3 * capacity + 5; ++n) {
            const StereoFrame in = ramp_frame(n);
            const StereoFrame out = delay.process(in.left, in.right);
            // The line starts out silent. With a capacity of 32, frame 31 still returns zeros and
            // frame 32 returns ramp_frame(0).
            const StereoFrame expected = n < capacity ? StereoFrame{} : ramp_frame(n - capacity);
            ASSERT_EQ(out, expected) << "frame " << n;
        }
    }
}

TEST(AlignmentDelay, NonzeroFramesCountsWhatTheLineStillHolds) {
    // Padding a latency of 10 to a target of 64 takes 54 whole frames.
    AlignmentDelay delay = LatencyAlignment::plan_unlimited(10.0F, 64.0F);
    ASSERT_EQ(delay.capacity(), 54U);
    EXPECT_TRUE(delay.is_at_rest());

    // Only-left, only-right and both-channel frames count; a zero frame does not.
    const StereoFrame burst[] = {{1.0F, 0.0F}, {0.0F, -2.0F}, {0.0F, 0.0F}, {0.25F, 0.5F}};
    for (const StereoFrame& frame : burst) {
        (void)delay.process(frame.left, frame.right);
    }
    EXPECT_EQ(delay.nonzero_frames(), 3U);

    // After capacity - 1 silent frames the last burst frame is still stored.
    for (std::uint64_t n = 0; n < delay.capacity() - 1; ++n) {
        (void)delay.process(0.0F, 0.0F);
    }
    // The burst was frames 0 to 3 and the 53 zeros were frames 4 to 56, so the 54 stored frames
    // are 3 to 56 and only {0.25, 0.5} is non-zero. One more zero pushes it out.
    EXPECT_EQ(delay.nonzero_frames(), 1U);
    EXPECT_FALSE(delay.is_at_rest());
    (void)delay.process(0.0F, 0.0F);
    EXPECT_TRUE(delay.is_at_rest());

    // A line that only ever held zeros is at rest after capacity frames of silence.
    AlignmentDelay quiet = LatencyAlignment::plan_unlimited(0.0F, 64.0F);
    for (std::uint64_t n = 0; n < quiet.capacity(); ++n) {
        (void)quiet.process(0.0F, 0.0F);
    }
    EXPECT_EQ(quiet.nonzero_frames(), 0U);
}

// Feeds a 480 Hz (at 48 kHz) sine into both channels, left in phase and
// right inverted, and measures the delay of the output from its phase against
// the input over whole periods.
double measured_delay(AlignmentDelay& delay, double& worst_error) {
    const double omega = 2.0 * std::numbers::pi * 0.01;
    // Frames from the start, when the line still returns its initial silence, would spoil both the
    // phase and the error, so they are skipped.
    const int settle = 200;
    const int periods_frames = 1000; // ten periods
    double in_phase = 0.0;
    double quadrature = 0.0;
    worst_error = 0.0;
    for (int n = 0; n < settle + periods_frames; ++n) {
        const float x = static_cast<float>(std::sin(omega * n));
        const StereoFrame out = delay.process(x, -x);
        if (n < settle) {
            continue;
        }
        // The error is taken against the delay the line itself reports, while the returned phase
        // measures the delay independently of that report.
        const double expected = std::sin(omega * (n - static_cast<double>(delay.delay())));
        worst_error = std::fmax(worst_error, std::fabs(out.left - expected));
        // The right channel was fed the inverted sine, so adding the expected value gives its
        // error.
        worst_error = std::fmax(worst_error, std::fabs(out.right + expected));
        // Over whole periods the sine-cosine products cancel and the squares sum to 500, so for
        // unit gain these sums end near 500 cos(phi) and -500 sin(phi). Their ratio gives phi
        // whatever the line's gain.
        in_phase += out.left * std::sin(omega * n);
        quadrature += out.left * std::cos(omega * n);
    }
    // out = sin(omega n - phi) = sin(omega n) cos(phi) - cos(omega n) sin(phi).
    return std::atan2(-quadrature, in_phase) / omega;
}

TEST(AlignmentDelay, FractionalLineDelaysABandLimitedSignalByItsFractionalAmount) {
    struct Case {
        float latency;
        float target;
        double delay;
    };
    // Each delay is target minus latency, such as 44.5 - 10 = 34.5. The fractions are sums of
    // powers of two, so floats hold them exactly.
    const Case cases[] = {
        {10.0F, 44.5F, 34.5},
        {0.75F, 35.0F, 34.25},
        {0.0F, 32.5F, 32.5},
        {1.125F, 40.0F, 38.875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        AlignmentDelay delay = LatencyAlignment::plan_unlimited(c.latency, c.target);
        ASSERT_EQ(delay.kind(), DelayKind::Fractional);
        double worst_error = 0.0;
        // This call has to come before the check of worst_error, which it fills in.
        EXPECT_NEAR(measured_delay(delay, worst_error), c.delay, 1e-3);
        EXPECT_LT(worst_error, 1e-4);
    }
}

TEST(AlignmentDelay, FractionalLineComesToRestAfterItsInputStops) {
    AlignmentDelay delay = LatencyAlignment::plan_unlimited(10.0F, 44.5F);
    (void)delay.process(1.0F, 1.0F);
    EXPECT_EQ(delay.nonzero_frames(), 1U);
    // The impulse was frame 0, so counting from 1 feeds 66 zeros into the 67-frame line and leaves
    // the impulse in the oldest slot. The 67th zero replaces it.
    for (std::uint64_t n = 1; n < delay.capacity(); ++n) {
        (void)delay.process(0.0F, 0.0F);
    }
    EXPECT_EQ(delay.nonzero_frames(), 1U);
    (void)delay.process(0.0F, 0.0F);
    EXPECT_TRUE(delay.is_at_rest());
    // Once at rest the output is exactly silent.
    const StereoFrame out = delay.process(0.0F, 0.0F);
    EXPECT_EQ(out, StereoFrame{});
}

TEST(AlignmentDelay, DelayWithoutLinePassesFramesUnchanged) {
    AlignmentDelay delay = LatencyAlignment::plan_unlimited(64.0F, 64.0F);
    ASSERT_EQ(delay.kind(), DelayKind::None);
    EXPECT_EQ(delay.process(0.5F, -0.25F), (StereoFrame{0.5F, -0.25F}));
    // Without a line nothing is stored, so the delay is at rest even right after a non-zero frame.
    EXPECT_TRUE(delay.is_at_rest());
}

TEST(AlignmentDelay, MovedDelayKeepsItsStoredFrames) {
    AlignmentDelay first = LatencyAlignment::plan_unlimited(0.0F, 4.0F);
    (void)first.process(3.0F, 4.0F);
    AlignmentDelay second = std::move(first);
    // Three zeros fill the rest of the 4-frame line; the fourth, below, brings out the frame that
    // was pushed in before the move.
    for (int n = 0; n < 3; ++n) {
        (void)second.process(0.0F, 0.0F);
    }
    EXPECT_EQ(second.process(0.0F, 0.0F), (StereoFrame{3.0F, 4.0F}));
}

TEST(AlignmentDelay, FromPlanKeepsTheCallersReservation) {
    const dsp_core::MemoryBudget budget(dsp_core::ResourceLimits{4096, 4});
    const auto plan = LatencyAlignment::design(10.0F, 44.5F);
    ASSERT_TRUE(plan.has_value());
    {
        auto reservation = budget.reserve(plan->bytes, 1);
        ASSERT_TRUE(reservation.has_value());
        AlignmentDelay delay = AlignmentDelay::from_plan(*plan, std::move(*reservation));
        EXPECT_EQ(delay.capacity(), plan->capacity);
        EXPECT_EQ(delay.read_offset(), plan->read_offset);
        // The reservation moved into the delay, so the budget still counts it once: 67 frames of 8
        // bytes, 536 bytes in one allocation.
        EXPECT_EQ(budget.used(), (dsp_core::StorageSize{plan->bytes, 1}));
    }
    EXPECT_EQ(budget.used(), (dsp_core::StorageSize{0, 0}));
}

TEST(AlignmentDelayDeathTest, PlanOfNoDesignedShapeIsAProgramFault) {
    // The threadsafe style runs the test binary afresh for the child process instead of only
    // forking, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto plan = LatencyAlignment::design(10.0F, 44.5F);
    ASSERT_TRUE(plan.has_value());
    // For this delay of 34.5 frames design gives a read offset of 3; an offset of 0 no longer fits
    // the rest of the plan, and from_plan stops the program rather than return an error.
    plan->read_offset = 0;
    EXPECT_DEATH((void)AlignmentDelay::from_plan(*plan, std::nullopt),
                 "program fault: alignment delay plan of a designed shape");
}

TEST(AlignmentDelay, ProcessingNeverAllocates) {
    AlignmentDelay integer = LatencyAlignment::plan_unlimited(10.0F, 64.0F);
    AlignmentDelay fractional = LatencyAlignment::plan_unlimited(10.0F, 44.5F);
    AlignmentDelay none = LatencyAlignment::plan_unlimited(64.0F, 64.0F);
    float sink = 0.0F;
    // The three delays are built before the counted lambda, so only process is measured. 256
    // frames run past the end of both the 54-frame and the 67-frame line.
    const auto allocations = allocations_in([&] {
        for (int n = 0; n < 256; ++n) {
            // x cycles through -3 to 3 and includes 0, so both zero and non-zero frames enter the
            // lines and leave them.
            const float x = static_cast<float>(n % 7) - 3.0F;
            sink += integer.process(x, -x).left;
            sink += fractional.process(x, x).right;
            sink += none.process(x, x).left;
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace latency_alignment_delay_test
} // namespace
