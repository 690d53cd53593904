// The lookahead line and the expander: the delay of each lookahead at any
// rate, ratio 1, hysteresis and hold, the dry and listen outputs, the link
// and the silence rule.
#include <fx_core/gate/expander.hpp>
#include <fx_core/gate/lookahead_line.hpp>

#include "value_changes.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace gate_expander_test {
namespace {

using fx_core::Expander;
using fx_core::LookaheadLine;

using Values = std::array<double, Expander::parameter_count>;
// The descriptor defaults.
constexpr Values defaults{-40, 3, 6, 30, 4, 0.8, 25, 90, 12, 0.25, 10, 80, 0, 1, 0, 1};

using enum Expander::Slot;

// Slots that are not listed keep their default, so a test names only what it depends on.
Values with(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx_core::testing::with_changes(defaults, changes);
}

// Decibels to linear amplitude: -20 dB gives 0.1.
float db(double level_db) {
    return static_cast<float>(std::pow(10.0, level_db / 20.0));
}

TEST(LookaheadLine, EachLengthHandsAFrameBackThatManyExchangesLater) {
    for (const std::uint64_t frames : {0U, 96U, 240U, 480U}) {
        SCOPED_TRACE(frames);
        LookaheadLine line(frames);
        // A frame is four floats, 16 bytes, so 96 frames take 1536 bytes.
        EXPECT_EQ(LookaheadLine::bytes_of(frames), frames * 16);
        const LookaheadLine::Frame impulse{1.0F, -2.0F, 0.0F, 3.0F};
        // The loop runs a few frames past the delay to see that the impulse comes out once and
        // leaves nothing behind. A length of 0 hands the frame back in the same call.
        for (std::uint64_t n = 0; n <= frames + 4; ++n) {
            const auto out = line.exchange(n == 0 ? impulse : LookaheadLine::Frame{});
            ASSERT_EQ(out, n == frames ? impulse : LookaheadLine::Frame{}) << n;
            // The three non-zero values count while they are inside.
            ASSERT_EQ(line.nonzero_count(), n < frames ? 3U : 0U) << n;
        }
    }
}

TEST(LookaheadLine, ResetEmptiesItAndStartsAtTheFirstSlot) {
    LookaheadLine line(96);
    // Fifty exchanges leave the line of 96 partly filled and its position in the middle. The 96
    // reads after the reset then cover the whole line, so a stale slot would show.
    for (int n = 0; n < 50; ++n) {
        (void)line.exchange({1.0F, 1.0F, 1.0F, 1.0F});
    }
    line.reset();
    EXPECT_EQ(line.nonzero_count(), 0U);
    for (int n = 0; n < 96; ++n) {
        ASSERT_EQ(line.exchange({}), LookaheadLine::Frame{}) << n;
    }
}

TEST(Expander, AShortLookaheadDelaysExactly96FramesAtEveryRate) {
    // The lookahead is passed in frames, so the delay must not move with the rate; only the hold,
    // given in milliseconds, does.
    for (const float rate : {44100.0F, 48000.0F, 96000.0F}) {
        SCOPED_TRACE(rate);
        Expander expander(96, defaults, rate);
        // The gate is closed on silence; the impulse opens it on the way in
        // and passes the line untouched by any gain only at mix 0, so both
        // mixes are checked for where it lands.
        Expander dry(96, with({{Mix, 0.0}}), rate);
        for (int n = 0; n < 400; ++n) {
            const float x = n == 0 ? 0.5F : 0.0F;
            const auto out = expander.process_frame(x, x);
            const auto plain = dry.process_frame(x, -x);
            ASSERT_EQ(plain[0], n == 96 ? 0.5 : 0.0) << n;
            ASSERT_EQ(plain[1], n == 96 ? -0.5 : 0.0) << n;
            // The reduction is limited by the range, so even a closed gate leaves the impulse
            // non-zero. The wet path can therefore be checked for where it lands, though not for
            // its exact value.
            ASSERT_EQ(out[0] != 0.0, n == 96) << n;
        }
        // At 44.1 kHz the 25 ms are 1102.5 frames, rounded to 1103, and the lookahead makes 1199.
        EXPECT_EQ(expander.settings().hold_frames,
                  static_cast<std::uint64_t>(std::round(25e-3 * rate)) + 96);
        int frames = 0;
        // The impulse has left the line by now, but the state behind it still has to decay. The
        // limit is ten seconds at the highest rate.
        while (!expander.is_silent()) {
            ASSERT_LT(++frames, 10 * 96000);
            (void)expander.process_frame(0.0F, 0.0F);
        }
    }
}

TEST(Expander, WithoutLookaheadTheSilenceTestIsTheFilters) {
    Expander expander(0, defaults, 48000.0F);
    EXPECT_EQ(expander.lookahead_frames(), 0U);
    // 25 ms at 48 kHz, with no lookahead to add.
    EXPECT_EQ(expander.settings().hold_frames, 1200U);
    const auto out = expander.process_frame(0.5F, 0.5F);
    EXPECT_NE(out[0], 0.0); // no delay
    EXPECT_FALSE(expander.is_silent());
    int frames = 0;
    while (!expander.is_silent()) {
        ASSERT_LT(++frames, 10 * 48000);
        (void)expander.process_frame(0.0F, 0.0F);
    }
}

TEST(Expander, HoldIsRoundedToFramesHalvesAwayFromZero) {
    struct Case {
        float rate;
        double hold_ms;
        std::uint64_t lookahead;
        std::uint64_t frames;
    };
    // 44100 x 0.025 = 1102.5 goes up to 1103, and 480 frames of lookahead make 1583. A hold of 0
    // ms still leaves the 240 frames of the lookahead.
    for (const Case c : {Case{44100.0F, 25.0, 0, 1103}, Case{44100.0F, 25.0, 480, 1583},
                         Case{48000.0F, 0.0, 240, 240}, Case{96000.0F, 1000.0, 96, 96096}}) {
        SCOPED_TRACE(c.hold_ms);
        Expander expander(c.lookahead, with({{HoldMs, c.hold_ms}}), c.rate);
        EXPECT_EQ(expander.settings().hold_frames, c.frames);
        // A change of the hold takes the lookahead again.
        expander.set_parameters(with({{HoldMs, 1.0}}));
        // For the second case this is 44.1, rounded to 44, plus 480: 524 frames. Losing the
        // lookahead here would let the gate close before the delayed signal has left the line.
        EXPECT_EQ(expander.settings().hold_frames,
                  static_cast<std::uint64_t>(std::round(1e-3 * c.rate)) + c.lookahead);
    }
}

TEST(Expander, RatioOneNeverAttenuates) {
    // The tone peaks 50 dB under the threshold and the range would allow a deep cut, so only the
    // factor ratio - 1 = 0 keeps the reduction at 0. The output must equal the input exactly.
    Expander expander(0, with({{Ratio, 1.0}, {Range, 96.0}}), 48000.0F);
    for (int n = 0; n < 9600; ++n) {
        const float x = db(-90.0) * std::sin(0.05F * static_cast<float>(n));
        ASSERT_EQ(expander.process_frame(x, x)[0], x) << n;
    }
    EXPECT_EQ(expander.detector(2).reduction_db(), 0.0);
}

TEST(Expander, AnOpenGateStaysOpenAboveTheCloseLevelAndClosesAfterHoldAndLookahead) {
    // DC levels straight into a peak detector: no sidechain filter, no RMS,
    // the fastest peak release.
    const Values v = with({{LowCutHz, 0.0}, {RmsBlend, 0.0}, {PeakReleaseMs, 0.5}});
    Expander expander(96, v, 48000.0F);
    const std::uint64_t hold = expander.settings().hold_frames;
    ASSERT_EQ(hold, 1200U + 96U);
    // -30 dB lies above the threshold of -40 dB and opens the gate.
    for (int n = 0; n < 4800; ++n) {
        (void)expander.process_frame(db(-30.0), db(-30.0));
    }
    ASSERT_TRUE(expander.detector(2).is_open());
    // -42 dB: below the threshold, above threshold - hysteresis.
    for (int n = 0; n < 48000; ++n) {
        (void)expander.process_frame(db(-42.0), db(-42.0));
        // One second is far longer than the hold of 1296 frames, so it is the hysteresis and not
        // the hold that keeps the gate open.
        ASSERT_TRUE(expander.detector(2).is_open()) << n;
    }
    // Silence: the peak falls under -44 dB within a few frames, then the
    // hold runs out.
    int closed_at = -1;
    for (int n = 0; n < 4800 && closed_at < 0; ++n) {
        (void)expander.process_frame(0.0F, 0.0F);
        if (!expander.detector(2).is_open()) {
            closed_at = n;
        }
    }
    // The hold starts once the peak is below the close level, so the gate cannot close earlier
    // than this. The ten frames of slack cover the fall of the peak from -42 to -44 dB.
    EXPECT_GE(closed_at, static_cast<int>(hold));
    EXPECT_LE(closed_at, static_cast<int>(hold) + 10);
}

TEST(Expander, MixZeroWithoutListenGivesTheDelayedDrySignal) {
    // With the threshold at 0 dB the tone, at 0.3 and 0.6, stays below it and is gated. The dry
    // output must not show any of that reduction, and the last check proves there was some.
    Expander expander(240, with({{Mix, 0.0}, {Threshold, 0.0}}), 48000.0F);
    for (int n = 0; n < 4800; ++n) {
        const float x = 0.3F * std::sin(0.01F * static_cast<float>(n));
        const float delayed = n < 240 ? 0.0F : 0.3F * std::sin(0.01F * static_cast<float>(n - 240));
        const auto out = expander.process_frame(x, 2.0F * x);
        ASSERT_EQ(out[0], delayed) << n;
        ASSERT_EQ(out[1], 2.0F * delayed) << n;
    }
    EXPECT_GT(expander.detector(0).reduction_db(), 10.0); // it was gating all along
}

TEST(Expander, ListenCrossfadesToTheDelayedFilteredSidechain) {
    // The tone is at about 153 Hz, far below the 2000 Hz low cut, so the filtered sidechain is
    // much quieter than the input. That difference tells the listen output from the normal one.
    const Values v = with({{LowCutHz, 2000.0}});
    Expander expander(96, v, 48000.0F);
    const auto signal = [](int n) {
        return 0.5F * std::sin(0.02F * static_cast<float>(n));
    };
    for (int n = 0; n < 4800; ++n) {
        (void)expander.process_frame(signal(n), signal(n));
    }
    expander.set_parameters(with({{LowCutHz, 2000.0}, {Listen, 1.0}}));
    (void)expander.process_frame(signal(4800), signal(4800));
    // One frame of the glide moves about 1/192 of the way, so the switch is gradual and has no
    // step.
    EXPECT_GT(expander.listen(), 0.0);
    EXPECT_LT(expander.listen(), 0.1);
    // A 4 ms glide: 1 - 1/e of the way after 192 frames, landing on 1.
    int frames = 1;
    // The comparison is exact, so the glide has to land on 1 and not merely approach it. `frames`
    // starts at 1 because the first gliding frame was processed above.
    while (expander.listen() != 1.0) {
        ASSERT_LT(++frames, 9600);
        (void)expander.process_frame(signal(4800 + frames), signal(4800 + frames));
        if (frames == 192) {
            EXPECT_NEAR(expander.listen(), 1.0 - std::exp(-1.0), 0.01);
        }
    }
    double output = 0.0;
    for (int n = 0; n < 4800; ++n) {
        // The last frame processed was 4800 + frames. A jump in the tone would be a broadband
        // click that passes the low cut and could break the upper bound.
        const float x = signal(4801 + frames + n); // the tone goes on without a jump
        output = std::max(output, std::fabs(expander.process_frame(x, x)[0]));
    }
    EXPECT_GT(output, 0.0);
    EXPECT_LT(output, 0.5 * 0.1);
}

TEST(Expander, LinkOneAppliesTheLouderChannelsReductionToBoth) {
    struct Case {
        double link;
        bool right_attenuated;
    };
    for (const Case c : {Case{0.0, true}, Case{1.0, false}}) {
        SCOPED_TRACE(c.link);
        // The inputs are constant levels, which a low cut would remove before the detectors.
        Expander expander(0, with({{Link, c.link}, {LowCutHz, 0.0}}), 48000.0F);
        std::array<double, 2> out{};
        // One second lets the detectors and the smoothing settle before the last frame is
        // compared.
        for (int n = 0; n < 48000; ++n) {
            out = expander.process_frame(db(-20.0), db(-70.0));
        }
        EXPECT_NEAR(out[0], db(-20.0), 1e-7);
        if (c.right_attenuated) {
            // The right channel is 30 dB under the threshold; ratio 3 asks for 60 dB, the range
            // caps it at 30, and -70 becomes -100 dB. The quotient is compared because an absolute
            // tolerance would mean little at 1e-5.
            EXPECT_NEAR(out[1] / db(-100.0), 1.0, 1e-3); // the full range
        } else {
            // Fully linked, the right channel follows the open left one and keeps its -70 dB,
            // although it is below the threshold itself.
            EXPECT_NEAR(out[1], db(-70.0), 1e-9);
        }
    }
}

TEST(Expander, ResetClosesEverythingAndFramesNeverAllocate) {
    Expander expander(480, defaults, 48000.0F);
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            const float x = 0.5F * std::sin(0.02F * static_cast<float>(n));
            (void)expander.process_frame(x, x);
            // The integer division moves the low cut by 1 Hz every 100 frames, from 80 to 127 Hz,
            // so the count covers changed settings as well as repeated ones.
            expander.set_parameters(with({{LowCutHz, 80.0 + n / 100}}));
        }
    });
    EXPECT_EQ(allocations, 0U);
    // The gate has to be open here, or the checks after the reset would prove nothing.
    ASSERT_TRUE(expander.detector(0).is_open());
    expander.reset();
    EXPECT_TRUE(expander.is_silent());
    for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_FALSE(expander.detector(d).is_open());
        EXPECT_EQ(expander.detector(d).reduction_db(), 0.0);
    }
    EXPECT_EQ(expander.line().nonzero_count(), 0U);
}

} // namespace
} // namespace gate_expander_test
