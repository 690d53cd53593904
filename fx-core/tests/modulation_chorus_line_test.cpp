// The chorus line: where its voices read, how its settings are sanitised and
// what mix 0 leaves.
#include <fx_core/modulation/chorus_line.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace modulation_chorus_line_test {
namespace {

using fx_core::ChorusLine;
using fx_core::ChorusSettings;
using fx_core::HistoryBuffer;

ChorusLine line_at(float rate, const ChorusSettings& settings) {
    return ChorusLine(HistoryBuffer(ChorusLine::history_frames(rate)), rate, settings);
}

// The output for a unit impulse at frame `at` and silence elsewhere.
std::vector<float> impulse_response(ChorusLine& line, std::size_t frames, std::size_t at) {
    std::vector<float> out(frames, 0.0F);
    out[at] = 1.0F;
    line.process(out);
    return out;
}

TEST(ChorusLine, TheHistoryHoldsSixtyMillisecondsAndEightFrames) {
    EXPECT_EQ(ChorusLine::history_frames(48000.0F), 2888U);
    EXPECT_EQ(ChorusLine::history_frames(44100.0F), 2654U);
    EXPECT_EQ(ChorusLine::history_frames(8000.0F), 488U);
}

TEST(ChorusLine, ALongVoiceIsHeldFourFramesInsideTheHistory) {
    // Base 30 ms and excursion 12 ms: voice 3 wants 1.81 x 30 + 12 = 66.3 ms,
    // more than the 2888 frames hold, and reads at 2884 frames exactly. A
    // spread of 1/3 puts voice 3's LFO at its peak while the phase is 0.
    ChorusSettings settings;
    settings.voices = 4;
    settings.rate_hz = 0.01F;
    settings.depth = 1.0F;
    settings.spread = 1.0F / 3.0F;
    settings.mix = 1.0F;
    settings.base_delay_ms = 30.0F;
    settings.excursion_ms = 12.0F;
    ChorusLine line = line_at(48000.0F, settings);
    ASSERT_EQ(line.history().length(), 2888U);
    const auto out = impulse_response(line, 3200, 0);
    EXPECT_EQ(out[2884], 0.25F); // one voice of four, the sample itself
    for (std::size_t n = 2800; n < out.size(); ++n) {
        if (n != 2884) {
            ASSERT_EQ(out[n], 0.0F) << "frame " << n;
        }
    }
}

TEST(ChorusLine, DelaysNeverFallBelowTwoFrames) {
    // Base 1 ms at 8 kHz is 8 frames, but 12 ms of excursion pulls the
    // delay far below 2 frames near the LFO's trough (phase 3 pi / 2, about
    // 375 frames in at 16 Hz); it is held at exactly 2.
    ChorusSettings settings;
    settings.voices = 1;
    settings.rate_hz = 16.0F;
    settings.depth = 1.0F;
    settings.mix = 1.0F;
    settings.base_delay_ms = 1.0F;
    settings.excursion_ms = 12.0F;
    ChorusLine line = line_at(8000.0F, settings);
    const auto out = impulse_response(line, 400, 375);
    EXPECT_EQ(out[375], 0.0F); // never the sample being written
    EXPECT_EQ(out[376], 0.0F);
    EXPECT_EQ(out[377], 1.0F);
    EXPECT_EQ(out[378], 0.0F);
}

TEST(ChorusLine, OneVoiceIgnoresTheSpread) {
    ChorusSettings settings;
    settings.voices = 1;
    settings.spread = 0.7F;
    ChorusLine spread = line_at(48000.0F, settings);
    settings.spread = 0.1F;
    ChorusLine narrow = line_at(48000.0F, settings);
    for (int n = 0; n < 4000; ++n) {
        const float x = std::sin(0.013F * static_cast<float>(n));
        ASSERT_EQ(spread.process_sample(x), narrow.process_sample(x)) << "frame " << n;
    }
}

TEST(ChorusLine, MixZeroGivesTheInputWhileTheHistoryFills) {
    ChorusSettings settings;
    settings.mix = 0.0F;
    ChorusLine line = line_at(48000.0F, settings);
    for (int n = 0; n < 3000; ++n) {
        const float x = std::sin(0.02F * static_cast<float>(n));
        ASSERT_EQ(line.process_sample(x), x);
    }
    EXPECT_GT(line.history().nonzero_count(), 2800U);
    EXPECT_FALSE(line.is_silent());
}

TEST(ChorusLine, SettingsAreSanitised) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const ChorusSettings wild{0, nan, 2.0F, -1.0F, nan, 0.0F, 99.0F};
    const ChorusSettings expected{1, 0.8F, 1.0F, 0.0F, 0.35F, 1.0F, 12.0F};
    EXPECT_EQ(wild.sanitised(), expected);
    EXPECT_EQ((ChorusSettings{9, 100.0F, nan, nan, 2.0F, 100.0F, nan}.sanitised()),
              (ChorusSettings{4, 16.0F, 0.5F, 0.7F, 1.0F, 30.0F, 6.0F}));
    // A voice count of 0, possible only through an update, acts as 1.
    ChorusSettings settings;
    ChorusLine line = line_at(48000.0F, settings);
    settings.voices = 0;
    line.update(settings);
    EXPECT_EQ(line.settings().voices, 1U);
}

TEST(ChorusLine, DepthAndMixGlideAfterAnUpdate) {
    ChorusSettings settings;
    ChorusLine line = line_at(48000.0F, settings);
    EXPECT_EQ(line.current_mix(), 0.35F);
    settings.mix = 1.0F;
    settings.depth = 0.0F;
    line.update(settings);
    (void)line.process_sample(0.0F);
    EXPECT_GT(line.current_mix(), 0.35F);
    EXPECT_LT(line.current_mix(), 0.4F);
    EXPECT_LT(line.current_depth(), 0.5F);
    EXPECT_GT(line.current_depth(), 0.45F);
    line.reset();
    EXPECT_EQ(line.current_mix(), 1.0F);
    EXPECT_EQ(line.current_depth(), 0.0F);
}

TEST(ChorusLine, ResetEmptiesTheHistoryAndRewinds) {
    ChorusLine line = line_at(48000.0F, {});
    for (int n = 0; n < 500; ++n) {
        (void)line.process_sample(0.5F);
    }
    ASSERT_GT(line.phase(), 0.0F);
    line.reset();
    EXPECT_TRUE(line.is_silent());
    EXPECT_EQ(line.phase(), 0.0F);
    EXPECT_EQ(line.history().position(), 0U);
    EXPECT_EQ(line.process_sample(0.0F), 0.0F);
}

} // namespace
} // namespace modulation_chorus_line_test
