// The pattern delay: its synced base time and taps, pan law, bounded
// feedback, mix, feedback-tap crossfade and lifecycle.
#include <fx_core/delay/pattern_delay.hpp>

#include <fx_core/history/delay_line_plan.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace delay_pattern_delay_test {
namespace {

using fx_core::HistoryBuffer;
using fx_core::PatternDelay;
using Values = std::array<double, 38>;

// One millisecond is 48 frames at this rate, so 250 ms is 12000 frames and 24 ms is 1152, as the
// expected counts below assume.
constexpr float rate = 48000.0F;

// Indices into Values. The enum is unscoped so that a slot subscripts the array without a cast.
// Slots 0 to 13 belong to the whole delay and the taps follow from 14.
enum Slot : std::size_t {
    Mix = 0,
    BaseMs = 1,
    Division = 2,
    Feedback = 3,
    FeedbackTap = 4,
    Crossfeed = 5,
    WetLow = 8,
    WetHigh = 9,
    DuckDb = 10,
    TrimDb = 13,
};

// Tap k's time, level and pan slots.
constexpr std::size_t time_of(std::size_t k) {
    // Each tap takes three slots in a row. Tap 7 has its time at 35, level at 36 and pan at 37,
    // the last of the 38 values.
    return 14 + 3 * k;
}
constexpr std::size_t level_of(std::size_t k) {
    return 15 + 3 * k;
}
constexpr std::size_t pan_of(std::size_t k) {
    return 16 + 3 * k;
}

Values defaults() {
    // Only slots 0 to 13 are listed here. The other 24 start at zero and the loop below fills them
    // from the table, whose rows are time multiple, level and pan.
    Values v{0.3, 360.0, 0.0, 0.28, 2.0, 0.25, 90.0, 6600.0, 70.0, 0.0, 3.0, 190.0, 1.0, -1.5};
    constexpr std::array<std::array<double, 3>, 8> taps{{{0.5, 0.84, -0.6},
                                                         {0.75, 0.39, 0.65},
                                                         {1.0, 0.53, 0.0},
                                                         {1.5, 0.26, 0.8},
                                                         {2.0, 0.0, -0.7},
                                                         {2.5, 0.0, 0.65},
                                                         {3.0, 0.0, -0.45},
                                                         {4.0, 0.0, 0.35}}};
    for (std::size_t k = 0; k < 8; ++k) {
        v[time_of(k)] = taps[k][0];
        v[level_of(k)] = taps[k][1];
        v[pan_of(k)] = taps[k][2];
    }
    return v;
}

// Only tap `k` sounding, at level 1 and `pan`, fully wet, with no
// feedback, cuts, ducking or trim.
Values one_tap(std::size_t k, double pan = 0.0) {
    Values v = defaults();
    // The time multiples keep their defaults, so tap 2 sounds at exactly the base time and tap 7
    // at four times it.
    for (std::size_t j = 0; j < 8; ++j) {
        v[level_of(j)] = j == k ? 1.0 : 0.0;
    }
    v[pan_of(k)] = pan;
    v[Mix] = 1.0;
    v[Feedback] = 0.0;
    v[WetLow] = 0.0;
    v[WetHigh] = 0.0;
    v[DuckDb] = 0.0;
    v[TrimDb] = 0.0;
    return v;
}

PatternDelay delay_of(const Values& values) {
    // Both lines get the full capacity whatever the values ask for, so the longest base time with
    // the longest tap still fits.
    const auto plan = fx_core::DelayLinePlan::stereo(PatternDelay::line_capacity_ms,
                                                     PatternDelay::line_capacity_ms, rate);
    return PatternDelay(HistoryBuffer(plan->lengths()[0]), HistoryBuffer(plan->lengths()[1]), rate,
                        values);
}

// The frame at which an impulse on the left comes out, and its level.
struct Arrival {
    // Stays -1 when no output passes the threshold, which no expected frame can match.
    int frame = -1;
    float level = 0.0F;
};

Arrival arrival(PatternDelay& delay, int frames, double tempo) {
    Arrival found;
    for (int n = 0; n < frames; ++n) {
        // The right input stays silent and only the left output is read, so the level comes out as
        // 1 only for a centred tap.
        const float out = delay.process_frame(n == 0 ? 1.0F : 0.0F, 0.0F, tempo)[0];
        // The first crossing is kept and later ones are ignored. The 0.5 threshold suits the unit
        // level that one_tap sets.
        if (found.frame < 0 && std::fabs(out) > 0.5F) {
            found = {n, out};
        }
    }
    return found;
}

TEST(PatternDelay, DivisionsSetTheBaseTimeAndTapsSoundAtTheirMultiples) {
    struct Case {
        const char* name;
        double division;
        double tempo;
        std::size_t tap;
        double base_frames;
        int arrives;
    };
    const Case cases[] = {
        {"1/8 at 120 BPM: 250 ms, tap C", 4.0, 120.0, 2, 12000.0, 12000},
        {"1/4 at 30 BPM: 2000 ms held to 1500, tap H at the line's end", 1.0, 30.0, 7, 72000.0,
         288000},
        {"free time: 360 ms, tap A at half of it", 0.0, 120.0, 0, 17280.0, 8640},
        {"a tempo that is not positive counts as 120", 4.0, -1.0, 2, 12000.0, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Values values = one_tap(c.tap);
        values[Division] = c.division;
        PatternDelay delay = delay_of(values);
        EXPECT_EQ(delay.base_frames(c.tempo), c.base_frames);
        // Ten frames past the expected one are enough to tell a late arrival from a punctual one.
        // A later one still reports -1.
        const Arrival a = arrival(delay, c.arrives + 10, c.tempo);
        EXPECT_EQ(a.frame, c.arrives);
        EXPECT_FLOAT_EQ(a.level, 1.0F);
    }
}

TEST(PatternDelay, APanSendsBothLinesToItsSideAtEqualPower) {
    struct Case {
        double pan;
        float left;
        float right;
    };
    // Left input 1, right input 0.5, through tap C at 250 ms.
    const float side = 1.5F * 0.70710677F;
    // A centred pan keeps the channels apart at their own levels. At either end both lines add up
    // on one side, (1 + 0.5) x 0.7071 = 1.0607, and the other side falls silent.
    for (const Case c : {Case{0.0, 1.0F, 0.5F}, Case{1.0, 0.0F, side}, Case{-1.0, side, 0.0F}}) {
        SCOPED_TRACE(c.pan);
        PatternDelay delay = delay_of(one_tap(2, c.pan));
        std::array<float, 2> out{};
        // Division is 0 here, so the base time is the free 360 ms, or 17280 frames, and tap 2
        // repeats it once. The impulse therefore comes out in the last pass, and that is the frame
        // left in out.
        for (int n = 0; n <= 17280; ++n) {
            out = delay.process_frame(n == 0 ? 1.0F : 0.0F, n == 0 ? 0.5F : 0.0F, 120.0);
        }
        EXPECT_NEAR(out[0], c.left, 1e-6F);
        EXPECT_NEAR(out[1], c.right, 1e-6F);
    }
}

TEST(PatternDelay, FullFeedbackOnAFullScaleSignalStaysBounded) {
    Values values = defaults();
    values[Feedback] = 0.94;
    values[Crossfeed] = 0.0;
    values[Mix] = 1.0;
    values[BaseMs] = 20.0;
    PatternDelay delay = delay_of(values);
    float peak = 0.0F;
    for (int n = 0; n < 96000; ++n) {
        // A full-scale square wave with a period of 120 frames. The 20 ms base time is 960 frames,
        // exactly eight periods, so repeats one base time apart line up in phase and build on each
        // other.
        const float x = (n / 60) % 2 == 0 ? 1.0F : -1.0F;
        const auto out = delay.process_frame(x, x, 120.0);
        // Finiteness has to be checked before the peak is taken: std::max would pass over a NaN,
        // because every comparison with it is false.
        ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << n;
        peak = std::max({peak, std::fabs(out[0]), std::fabs(out[1])});
    }
    // Each line holds at most 2 x 0.94 + 1; four taps of levels summing to
    // about 2 read it.
    EXPECT_GT(peak, 1.0F);
    // The default levels 0.84, 0.39, 0.53 and 0.26 sum to 2.02, so the limit is about 5.82.
    EXPECT_LT(peak, 2.02F * 2.88F);
}

TEST(PatternDelay, MixZeroIsExactWhileTheLinesRecord) {
    Values values = defaults();
    values[Mix] = 0.0;
    PatternDelay delay = delay_of(values);
    for (int n = 0; n < 4800; ++n) {
        const auto x = static_cast<float>(0.5 * std::sin(0.03 * n));
        // Opposite signs on the two channels make a swap or a sum of them show up as well as any
        // trace of the wet signal.
        const auto out = delay.process_frame(x, -x, 120.0);
        ASSERT_EQ(out[0], x);
        ASSERT_EQ(out[1], -x);
    }
    // The input is zero at n = 0, so at most 4799 of the 4800 frames can count. Recording at zero
    // mix means that echoes are already there when the mix is raised.
    EXPECT_GT(delay.line(0).nonzero_count(), 4000U);
}

TEST(PatternDelay, AChangedFeedbackTapCrossfadesOver24Milliseconds) {
    Values values = defaults();
    PatternDelay delay = delay_of(values);
    (void)delay.process_frame(0.2F, 0.2F, 120.0);
    // The values given at construction apply at once, with no fade from an earlier tap.
    EXPECT_FALSE(delay.feedback_tap().fading());
    values[FeedbackTap] = 3.0;
    delay.update(values);
    int frames = 0;
    do {
        (void)delay.process_frame(0.2F, 0.2F, 120.0);
        // The frame that starts the fade is counted too, and 24 ms x 48 gives 1152. The 48000
        // limit ends the loop if a fade never finishes.
        ++frames;
    } while (delay.feedback_tap().fading() && frames < 48000);
    EXPECT_EQ(frames, 1152);
    // A changed tap time fades the same way.
    values[time_of(0)] = 0.25;
    delay.update(values);
    (void)delay.process_frame(0.2F, 0.2F, 120.0);
    EXPECT_TRUE(delay.tap(0).fading());
}

TEST(PatternDelay, SilenceResetAndFramesThatNeverAllocate) {
    Values values = defaults();
    values[BaseMs] = 40.0;
    PatternDelay delay = delay_of(values);
    EXPECT_TRUE(delay.is_silent());
    // The delay is built before the count starts, so only process_frame and the update halfway
    // through are measured.
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 9600; ++n) {
            if (n == 4800) {
                values[Division] = 7.0;
                values[DuckDb] = 12.0;
                values[WetHigh] = 5000.0;
                delay.update(values);
            }
            const auto x = static_cast<float>(0.5 * std::sin(0.02 * n));
            (void)delay.process_frame(x, x, 140.0);
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_FALSE(delay.is_silent());
    EXPECT_GT(delay.duck_envelope(), 0.0F);
    int frames = 0;
    // The repeats need time to die away through the feedback. The limit is 60 seconds of frames,
    // and the check after the loop tells a silent delay from one that ran out of time.
    while (!delay.is_silent() && frames < 48000 * 60) {
        (void)delay.process_frame(0.0F, 0.0F, 140.0);
        ++frames;
    }
    EXPECT_TRUE(delay.is_silent());
    (void)delay.process_frame(0.5F, 0.5F, 140.0);
    // The loud frame just before puts signal back into the delay, so the reset has something to
    // clear in both the lines and the duck envelope.
    delay.reset();
    EXPECT_TRUE(delay.is_silent());
    EXPECT_EQ(delay.duck_envelope(), 0.0F);
}

} // namespace
} // namespace delay_pattern_delay_test
