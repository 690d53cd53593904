// The sampler: the increment law (an octave up reads two frames a frame,
// 44.1 kHz at 48 kHz reads 0.91875), the loop law and the fold into the
// loop, an unlooped sample running out into its release, a re-struck voice
// restarting at frame 0 at its level, and the planes it plays (a mono
// sound on both channels).
#include "instrument_test_support.hpp"

#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace instruments_sampler_synth_test {
namespace {

using namespace synth_core;

constexpr float rate = 48000.0f;

// `frames` frames of a ramp from 0 towards 1 on the left, and on the right
// its negative (or nothing, for a mono sound).
std::shared_ptr<const SampleBuffer> ramp(std::size_t frames, std::uint32_t source_rate,
                                         bool stereo = true) {
    std::vector<float> left(frames);
    std::vector<float> right;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(i) / static_cast<float>(frames);
    }
    if (stereo) {
        right.resize(frames);
        std::transform(left.begin(), left.end(), right.begin(), [](float x) { return -x; });
    }
    return SampleBuffer::create(std::move(left), std::move(right), source_rate);
}

TEST(SamplerVoice, TheIncrementFollowsTheRatesTheNoteAndTheTune) {
    struct Case {
        std::string label;
        std::uint32_t source_rate;
        std::uint8_t root;
        std::uint8_t key;
        float tune;
        double increment;
    };
    const std::vector<Case> cases{
        {"an octave above the root, equal rates", 48000, 60, 72, 0.0f, 2.0},
        {"44.1 kHz on the root key at 48 kHz", 44100, 60, 60, 0.0f, 0.91875},
        {"an octave below", 48000, 69, 57, 0.0f, 0.5},
        {"tuned up 100 cents", 48000, 60, 60, 100.0f, std::exp2(1.0 / 12.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SamplerParams params;
        params.root_key = c.root;
        params.tune_cents = c.tune;
        SamplerSynth synth(1, ramp(48000, c.source_rate), params, rate);
        synth.note_on(c.key, 0.0f, 1.0f);
        const SamplerVoice& voice = synth.pool().voices()[0];
        EXPECT_DOUBLE_EQ(voice.increment(), c.increment);
        (void)synth_core::testing::render(synth, 10);
        EXPECT_NEAR(voice.position(), 10.0 * c.increment, 1e-12);
    }
    // Cents of the note itself count too.
    SamplerSynth synth(1, ramp(100, 48000), SamplerParams{}, rate);
    synth.note_on(60, -1200.0f, 1.0f);
    EXPECT_DOUBLE_EQ(synth.pool().voices()[0].increment(), 0.5);
}

TEST(SamplerSynth, ALoopTooShortOrPastTheSamplePlaysTheWholeSample) {
    struct Case {
        std::string label;
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t kept_start;
        std::uint32_t kept_end;
    };
    const std::vector<Case> cases{
        {"8 frames is too short", 100, 108, 0, 1000},
        {"9 frames is kept", 100, 109, 100, 109},
        {"ending past the sample", 100, 1001, 0, 1000},
        {"ending at the sample's end", 500, 1000, 500, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SamplerParams params;
        params.looping = true;
        params.loop_start = c.start;
        params.loop_end = c.end;
        SamplerSynth synth(1, ramp(1000, 48000), params, rate);
        EXPECT_EQ(synth.params().loop_start, c.kept_start);
        EXPECT_EQ(synth.params().loop_end, c.kept_end);
        // The same law when the record arrives later.
        SamplerSynth later(1, ramp(1000, 48000), SamplerParams{}, rate);
        later.set_parameters(InstrumentParameters::sampler(params));
        EXPECT_EQ(later.params(), synth.params());
        EXPECT_EQ(later.pool().voices()[0].params(), synth.params());
        // Held for longer than the sample, the read stays inside the loop.
        synth.note_on(72, 0.0f, 1.0f);
        for (int block = 0; block < 20; ++block) {
            (void)synth_core::testing::render(synth, 256);
            const double at = synth.pool().voices()[0].position();
            ASSERT_GE(at, 0.0);
            ASSERT_LT(at, static_cast<double>(c.kept_end));
        }
        EXPECT_FALSE(synth.pool().voices()[0].ended());
        EXPECT_GE(synth.pool().voices()[0].position(), static_cast<double>(c.kept_start));
    }
}

TEST(SamplerSynth, AnUnloopedSampleRunsOutIntoItsRelease) {
    SamplerParams params;
    params.envelope.release_ms = 100.0f;
    SamplerSynth synth(1, ramp(480, 48000), params, rate);
    synth.note_on(60, 0.0f, 1.0f);
    const SamplerVoice& voice = synth.pool().voices()[0];
    const auto before = synth_core::testing::render(synth, 480);
    EXPECT_NE(before.left[479], 0.0f);
    EXPECT_TRUE(voice.ended());
    EXPECT_EQ(voice.envelope().stage, AdsrStage::Release);
    // Silent input through the release: the voice sounds on, adding zeros,
    // until the release has run.
    const auto after = synth_core::testing::render(synth, 2400);
    EXPECT_TRUE(std::all_of(after.left.begin(), after.left.end(), [](float x) { return x == 0; }));
    EXPECT_TRUE(voice.sounding());
    const std::size_t idle = synth_core::testing::frames_until_idle(synth, 48000);
    EXPECT_GT(idle + 2400, 3000u);
    EXPECT_LT(idle + 2400, 4800u); // 100 ms
    // A note-off before the end releases as usual.
    synth.note_on(60, 0.0f, 1.0f);
    (void)synth_core::testing::render(synth, 100);
    synth.note_off(60);
    EXPECT_EQ(voice.envelope().stage, AdsrStage::Release);
    EXPECT_FALSE(voice.ended());
}

TEST(SamplerSynth, AReStruckVoiceRestartsAtFrameZeroAtItsLevel) {
    SamplerSynth synth(1, ramp(48000, 48000), SamplerParams{}, rate);
    synth.note_on(60, 0.0f, 0.8f);
    (void)synth_core::testing::render(synth, 2000);
    const SamplerVoice& voice = synth.pool().voices()[0];
    const float level = voice.envelope().value;
    ASSERT_GT(level, 0.5f);
    synth.note_on(60, 0.0f, 0.8f); // the same key takes its own voice
    EXPECT_EQ(voice.position(), 0.0);
    EXPECT_EQ(voice.envelope().value, level);
    EXPECT_EQ(voice.envelope().stage, AdsrStage::Attack);
    // A fading voice starts again from silence.
    synth.silence_all();
    (void)synth_core::testing::render(synth, 20);
    synth.note_on(60, 0.0f, 0.8f);
    EXPECT_EQ(voice.envelope().value, 0.0f);
    EXPECT_FALSE(voice.fading());
}

TEST(SamplerSynth, PlaysBothPlanesAtOnePositionAndAMonoSoundOnBoth) {
    for (const bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        SamplerSynth synth(2, ramp(2000, 44100, stereo), SamplerParams{}, rate);
        synth.note_on(60, 0.0f, 1.0f);
        synth.note_on(67, 0.0f, 1.0f);
        const auto heard = synth_core::testing::render(synth, 1500);
        float peak = 0.0f;
        for (std::size_t i = 0; i < heard.left.size(); ++i) {
            ASSERT_EQ(heard.right[i], stereo ? -heard.left[i] : heard.left[i]) << i;
            peak = std::max(peak, std::fabs(heard.left[i]));
        }
        EXPECT_GT(peak, 0.3f);
    }
}

} // namespace
} // namespace instruments_sampler_synth_test
