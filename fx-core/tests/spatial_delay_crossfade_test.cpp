// Delay crossfades and the reads made through them, and tempo-synced delay
// times.
#include <fx_core/spatial/crossfaded_reads.hpp>
#include <fx_core/spatial/delay_crossfade.hpp>
#include <fx_core/spatial/delay_time.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace spatial_delay_crossfade_test {
namespace {

using fx_core::Crossfade;
using fx_core::DelayCrossfade;
using fx_core::DelayPair;
using fx_core::HistoryBuffer;

double smoothstep(std::uint64_t counter, std::uint64_t length) {
    const double u = static_cast<double>(counter) / static_cast<double>(length);
    return (3.0 - 2.0 * u) * (u * u);
}

TEST(DelayCrossfade, AChangeBlendsOverTheWholeLengthBySmoothstep) {
    // 340 ms to 500 ms at 48 kHz, over 24 ms: 1152 frames.
    DelayCrossfade<double> fade(1152);
    fade.settle(16320.0);
    EXPECT_EQ(fade.step(16320.0), (Crossfade<double>{16320.0, 16320.0, 1.0}));
    for (std::uint64_t n = 0; n < 1152; ++n) {
        // A further change during the fade waits for it to end.
        const double wanted = n < 600 ? 24000.0 : 38400.0;
        const Crossfade<double> blend = fade.step(wanted);
        ASSERT_EQ(blend.previous, 16320.0) << n;
        ASSERT_EQ(blend.current, 24000.0) << n;
        ASSERT_EQ(blend.weight, smoothstep(n, 1152)) << n;
    }
    EXPECT_EQ(fade.step(24000.0), (Crossfade<double>{24000.0, 24000.0, 1.0}));
    const Crossfade<double> next = fade.step(38400.0);
    EXPECT_EQ(next, (Crossfade<double>{24000.0, 38400.0, 0.0}));
    EXPECT_TRUE(fade.fading());
}

TEST(DelayCrossfade, TapAndPairFormsFadeAlike) {
    DelayCrossfade<std::uint32_t> taps(4);
    taps.settle(2);
    EXPECT_EQ(taps.step(5), (Crossfade<std::uint32_t>{2, 5, 0.0}));
    EXPECT_EQ(taps.step(7), (Crossfade<std::uint32_t>{2, 5, smoothstep(1, 4)}));
    EXPECT_EQ(taps.step(7).weight, 0.5);
    EXPECT_EQ(taps.step(7).weight, smoothstep(3, 4));
    EXPECT_EQ(taps.step(7), (Crossfade<std::uint32_t>{5, 7, 0.0}));

    DelayCrossfade<DelayPair> pair(2);
    pair.settle({10.0, 3.0});
    EXPECT_EQ(pair.step({10.0, 3.0}).weight, 1.0);
    // A change of either delay fades both.
    const auto blend = pair.step({10.0, 4.0});
    EXPECT_EQ(blend.previous, (DelayPair{10.0, 3.0}));
    EXPECT_EQ(blend.current, (DelayPair{10.0, 4.0}));
    EXPECT_EQ(blend.weight, 0.0);
}

// A line whose sample j frames ago is j, so a read at delay D gives D.
HistoryBuffer delay_ramp(std::uint64_t length) {
    HistoryBuffer line(length);
    for (std::uint64_t n = length; n >= 1; --n) {
        line.write(static_cast<float>(n));
    }
    return line;
}

TEST(CrossfadedReads, ReadTheCurrentDelayOrBlendBothByTheWeight) {
    const HistoryBuffer line = delay_ramp(200);
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_cubic(line, {10.0, 20.5, 1.0}), 20.5);
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_cubic(line, {10.0, 20.0, 0.25}), 12.5);

    // Pattern taps: tap 3 fading 30 -> 40, tap 5 settled at 60; the tap
    // fade a quarter of the way from tap 3 to tap 5.
    std::array<Crossfade<double>, 8> taps{};
    taps[3] = {30.0, 40.0, 0.5};
    taps[5] = {60.0, 60.0, 1.0};
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_tap(line, taps, {3, 5, 1.0}), 60.0);
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_tap(line, taps, {5, 3, 1.0}), 35.0);
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_tap(line, taps, {3, 5, 0.25}), 35.0 + 25.0 * 0.25);

    // Rooms: 2.5 ms at 8 samples a millisecond, the size fading 1 -> 2.
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_scaled(line, {1.0, 2.0, 1.0}, 2.5, 8.0), 40.0);
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_scaled(line, {1.0, 2.0, 0.5}, 2.5, 8.0), 30.0);

    // Chorus voices at spread x {0, 1, 1/3, 2/3} past the base.
    const Crossfade<DelayPair> settled{{20.0, 12.0}, {20.0, 12.0}, 1.0};
    const double expected[] = {20.5, 32.5, 24.5, 28.5};
    for (std::size_t voice = 0; voice < 4; ++voice) {
        SCOPED_TRACE(voice);
        EXPECT_NEAR(fx_core::crossfaded_voice(line, settled, voice, 0.5), expected[voice], 1e-12);
    }
    const Crossfade<DelayPair> moving{{20.0, 12.0}, {40.0, 0.0}, 0.5};
    EXPECT_DOUBLE_EQ(fx_core::crossfaded_voice(line, moving, 1, 0.0), (32.0 + 40.0) / 2.0);
}

TEST(DelayTime, BeatsFollowTheTempoWithinOneToTwoThousandMilliseconds) {
    struct Case {
        const char* name;
        double ms, beats, tempo, rate, frames;
    };
    const Case cases[] = {
        {"0.5 beats at 120 BPM: 250 ms", 340.0, 0.5, 120.0, 48000.0, 12000.0},
        {"4 beats at 30 BPM held at 2000 ms", 340.0, 4.0, 30.0, 48000.0, 96000.0},
        {"0 beats: the milliseconds", 340.0, 0.0, 120.0, 48000.0, 16320.0},
        {"1/16 beat at 240 BPM held at 1 ms", 340.0, 1.0 / 256.0, 240.0, 44100.0, 44.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(fx_core::delay_time_frames(c.ms, c.beats, c.tempo, c.rate), c.frames);
    }
}

TEST(DelayTime, TheExactCutoffOnePoleIsThreeDecibelsDownAtItsFrequency) {
    for (const float cutoff : {200.0F, 1000.0F, 6500.0F, 15000.0F}) {
        SCOPED_TRACE(cutoff);
        const float rate = 48000.0F;
        const double q = fx_core::exact_cutoff_coefficient(cutoff, rate);
        // y += (x - y) q has H(z) = q / (1 - (1 - q) z^-1).
        const double w = 2.0 * std::numbers::pi * cutoff / rate;
        const std::complex<double> z = std::polar(1.0, -w);
        const double power = std::norm(q / (1.0 - (1.0 - q) * z));
        EXPECT_NEAR(power, 0.5, 1e-5);
    }
}

} // namespace
} // namespace spatial_delay_crossfade_test
