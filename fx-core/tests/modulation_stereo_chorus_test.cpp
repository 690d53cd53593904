// The stereo chorus: its voice count and fades, tempo-synced rate, delay
// crossfade, the tap it reads, the mix and its lifecycle.
#include <fx_core/modulation/stereo_chorus.hpp>

#include <fx_core/history/delay_line_plan.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace modulation_stereo_chorus_test {
namespace {

using fx_core::HistoryBuffer;
using fx_core::StereoChorus;
using Values = std::array<double, 14>;

constexpr float rate = 48000.0F;

// An unscoped enum, so its names serve directly as indices into Values. Positions 5, 11 and 12
// have no name here and keep their defaults throughout.
enum Slot : std::size_t {
    RateHz = 0,
    CycleBeats = 1,
    BaseMs = 2,
    DepthMs = 3,
    SpreadMs = 4,
    StereoPhase = 6,
    Blend = 7,
    Drift = 8,
    LowCut = 9,
    HighCut = 10,
    Mix = 13,
};

// The defaults in the processor's order.
constexpr Values defaults{0.65, 0.0,  9.0,   3.2,    7.0, 0.9, 110.0,
                          0.0,  0.18, 120.0, 9600.0, 1.0, 0.0, 0.36};

// The changes are laid over the defaults, not over what a chorus currently holds. A later
// set_parameters(with(...)) therefore returns each slot it doesn't name to its default.
Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

// The plan gives one length for each of the two buffers, both from line_capacity_ms at the test
// rate, so every delay set below is read from lines of that capacity.
StereoChorus chorus_of(const Values& values, std::uint8_t voices) {
    const auto plan = fx_core::DelayLinePlan::stereo(StereoChorus::line_capacity_ms,
                                                     StereoChorus::line_capacity_ms, rate);
    return StereoChorus(HistoryBuffer(plan->lengths()[0]), HistoryBuffer(plan->lengths()[1]), rate,
                        values, voices);
}

// Depends on n alone, so a test can recompute the exact input of a frame when it compares the
// output. The 48000 must agree with rate for the pitch to be 330 Hz.
float signal(int n) {
    return static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 330.0 * n / 48000.0));
}

TEST(StereoChorus, VoiceCountsAreHeldToOneToFourAndDroppedVoicesFade) {
    struct Case {
        std::uint8_t asked;
        std::uint8_t voices;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{9, 4}}) {
        SCOPED_TRACE(static_cast<int>(c.asked));
        const StereoChorus chorus = chorus_of(defaults, c.asked);
        EXPECT_EQ(chorus.voices(), c.voices);
        for (std::size_t k = 0; k < 4; ++k) {
            // A new chorus starts with its gains already at their targets, with no fade in. Three
            // voices give 1, 1, 1, 0.
            EXPECT_EQ(chorus.voice_gains()[k].current(), k < c.voices ? 1.0 : 0.0);
        }
    }
    // From four voices to one: the upper three glide out over 18 ms (864
    // frames) and land on exact zeros.
    StereoChorus chorus = chorus_of(defaults, 4);
    (void)chorus.process_frame(0.0F, 0.0F);
    // One frame has already run, so the lower count reaches a chorus in motion and the dropped
    // voices have to glide.
    chorus.set_parameters(defaults, 1);
    for (int n = 0; n < 864; ++n) {
        (void)chorus.process_frame(signal(n), signal(n));
    }
    // 864 frames are one time constant of the glide, so a dropped voice stands at exp(-1), about
    // 0.368. The 48000 frames that follow are some 55 more; a bare exponential would still leave a
    // tiny remainder, so the exact zero needs the glide to land.
    EXPECT_NEAR(chorus.voice_gains()[1].current(), std::exp(-1.0), 1e-3);
    EXPECT_EQ(chorus.voice_gains()[0].current(), 1.0);
    for (int n = 0; n < 48000; ++n) {
        (void)chorus.process_frame(signal(n), signal(n));
    }
    for (std::size_t k = 1; k < 4; ++k) {
        EXPECT_EQ(chorus.voice_gains()[k].current(), 0.0);
    }
}

TEST(StereoChorus, TheCycleInBeatsFollowsTheTempoWithinItsLimits) {
    struct Case {
        double beats;
        double tempo;
        double hz;
    };
    // The rate is tempo / 60 / beats: 1 beat at 120 is 2 Hz. 1 beat at 0.1 would be 0.0017 Hz and
    // is raised to 0.02; 0.25 beats at 600 would be 40 Hz and is cut to 12. With 0 beats the tempo
    // drops out and the default 0.65 Hz holds.
    const Case cases[] = {
        {1.0, 120.0, 2.0}, {1.0, 0.1, 0.02}, {0.25, 600.0, 12.0}, {0.0, 90.0, 0.65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        StereoChorus chorus = chorus_of(with({{CycleBeats, c.beats}}), 2);
        chorus.set_tempo(c.tempo);
        // The increment is in cycles per frame, so 2 Hz gives 2 / 48000.
        EXPECT_DOUBLE_EQ(chorus.increment(), c.hz / 48000.0);
        // Tempi that are not positive and finite are ignored.
        chorus.set_tempo(-5.0);
        chorus.set_tempo(std::nan(""));
        EXPECT_DOUBLE_EQ(chorus.increment(), c.hz / 48000.0);
    }
}

TEST(StereoChorus, AChangedBaseDelayCrossfadesOver24Milliseconds) {
    StereoChorus chorus = chorus_of(defaults, 2);
    EXPECT_EQ(chorus.delay_fade().length(), 1152U);
    for (int n = 0; n < 100; ++n) {
        (void)chorus.process_frame(signal(n), signal(n));
    }
    EXPECT_FALSE(chorus.delay_fade().fading());
    chorus.set_parameters(with({{BaseMs, 20.0}}), 2);
    // 20 ms x 48 frames per ms. The new delay is in place at once; the change is smoothed by
    // blending two taps, not by sliding the delay.
    EXPECT_EQ(chorus.delays().first, 960.0);
    // 1152 frames blend the two taps, the last at weight (1151/1152)^2
    // (3 - 2 x 1151/1152); the next reads the new tap alone.
    int frames = 0;
    // fading() is asked after each frame, so the count includes the frame that ends the fade. The
    // 48000 limit keeps a fade that doesn't finish from hanging the test.
    do {
        (void)chorus.process_frame(signal(frames), signal(frames));
        ++frames;
    } while (chorus.delay_fade().fading() && frames < 48000);
    EXPECT_EQ(frames, 1152);
}

TEST(StereoChorus, OneVoiceReadsTheBasePlusTheSweptExcursion) {
    // A ramp of exact binary32 values: the Catmull-Rom read of a straight
    // line is exact, so each output tells the delay it was read at.
    StereoChorus chorus = chorus_of(
        with(
            {{Drift, 0.0}, {Blend, 0.0}, {LowCut, 0.0}, {HighCut, 0.0}, {Mix, 1.0}, {RateHz, 1.0}}),
        1);
    // A power of two, so n x step is exact in a float for each n used here.
    constexpr double step = 1.0 / 65536.0;
    const double base = 9.0 * 48.0;
    const double excursion = 3.2 * 48.0;
    double lag = 0.0;
    // At 1 Hz the LFO peaks a quarter cycle in, at frame 12000, so 20000 frames take in the
    // longest delay: 432 + 153.6 = 585.6 frames.
    for (int n = 0; n < 20000; ++n) {
        // Read before process_frame, which moves the phase on; the output belongs to the phase the
        // frame began with.
        const double phi = chorus.phase();
        const auto x = static_cast<float>(n * step);
        const float out = chorus.process_frame(x, x)[0];
        // Until the longest delay has passed, the tap can still reach the empty history, where the
        // ramp doesn't hold. 1000 frames leave room beyond 585.6.
        if (n < 1000) {
            continue;
        }
        const double v = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * phi);
        const double expected_delay = base + v * excursion;
        // The line is read before this frame's sample is written: a delay
        // of D frames is the input of D frames ago.
        const double read_delay = static_cast<double>(n) - static_cast<double>(out) / step;
        ASSERT_NEAR(read_delay, expected_delay, 1e-3) << n;
        lag = std::max(lag, read_delay);
    }
    EXPECT_GT(lag, base + 0.99 * excursion);
}

TEST(StereoChorus, MixZeroIsExactAlsoOnceAGlideHasLanded) {
    StereoChorus dry = chorus_of(with({{Mix, 0.0}}), 4);
    for (int n = 0; n < 4800; ++n) {
        // The right channel gets the inverted tone, so swapped or summed channels would show.
        const auto out = dry.process_frame(signal(n), -signal(n));
        ASSERT_EQ(out[0], signal(n));
        ASSERT_EQ(out[1], -signal(n));
    }
    StereoChorus gliding = chorus_of(defaults, 4);
    (void)gliding.process_frame(0.0F, 0.0F);
    gliding.set_parameters(with({{Mix, 0.0}}), 4);
    int n = 0;
    // The glide has to reach exactly 0.0 before the comparison starts, since any remaining wet
    // share would break the equality with the input.
    while (gliding.mix().current() != 0.0 && n < 48000) {
        (void)gliding.process_frame(signal(n), signal(n));
        ++n;
    }
    ASSERT_EQ(gliding.mix().current(), 0.0);
    EXPECT_GT(n, 864);
    // n runs on from the glide, so the tone continues without a jump.
    for (int k = 0; k < 1000; ++k, ++n) {
        const auto out = gliding.process_frame(signal(n), 0.5F * signal(n));
        ASSERT_EQ(out[0], signal(n));
        ASSERT_EQ(out[1], 0.5F * signal(n));
    }
}

TEST(StereoChorus, SilenceResetAndFramesThatNeverAllocate) {
    // Built outside the counted block, so that only processing, parameter changes and tempo
    // changes are measured.
    StereoChorus chorus = chorus_of(defaults, 4);
    EXPECT_TRUE(chorus.is_silent());
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            if (n == 2400) {
                // Changing the delay, the stereo phase and the voice count halfway puts the
                // crossfade and the voice fades inside the count as well.
                chorus.set_parameters(with({{BaseMs, 30.0}, {StereoPhase, 0.0}}), 2);
                chorus.set_tempo(100.0);
            }
            (void)chorus.process_frame(signal(n), signal(n + 9));
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_FALSE(chorus.is_silent());
    // Silence fills the lines with zeros and the tone stage settles at 0.
    int frames = 0;
    while (!chorus.is_silent() && frames < 48000 * 30) {
        (void)chorus.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(chorus.is_silent());
    (void)chorus.process_frame(0.3F, 0.3F);
    chorus.reset();
    EXPECT_TRUE(chorus.is_silent());
    EXPECT_EQ(chorus.phase(), 0.0);
    // The last settings asked for two voices, so after the reset the third voice stands at 0 at
    // once, without a fade.
    EXPECT_EQ(chorus.voice_gains()[2].current(), 0.0);
    EXPECT_FALSE(chorus.delay_fade().fading());
}

} // namespace
} // namespace modulation_stereo_chorus_test
