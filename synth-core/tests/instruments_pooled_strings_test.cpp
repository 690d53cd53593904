// What the plucked-string guitar and the pluck model share: polyphony, voice
// stealing on a single voice, the 3 ms silencing fade, idle renders that
// only move the gains, foreign parameters and reset.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace instruments_pooled_strings_test {

using namespace synth_core;
using synth_core::testing::frames_until_idle;
using synth_core::testing::render;

// Runs one set of tests over two string instruments that share a voice pool, a silencing fade and
// a smoothed level. A traits type per instrument makes it with default parameters and supplies two
// tones: one of its own kind with a chosen level, and one of the other's kind. The tests reach the
// instrument only through these traits and the interface both have in common, then check the pool,
// the level smoother or the samples. Rendering adds to the buffers it is given, so tests that call
// it directly prepare their contents first.
constexpr float rate = 48000.0f;

// To put another instrument through these tests, supply the same members and add the type to the
// list below.
struct GuitarTraits {
    using Instrument = GuitarSynth;
    static std::unique_ptr<GuitarSynth> make(std::uint64_t voices) {
        return std::make_unique<GuitarSynth>(voices, GuitarConfig{}, rate);
    }
    static InstrumentParameters with_level(float level) {
        GuitarConfig config;
        config.level = level;
        return InstrumentParameters::guitar_synth(config);
    }
    // A variant the instrument does not read.
    static InstrumentParameters foreign() {
        // Level 3 differs from the level in use, so reading this record by mistake would move the
        // smoother.
        return InstrumentParameters::pluck(PluckParams{.level = 3.0f});
    }
};

struct PluckTraits {
    using Instrument = PluckSynth;
    static std::unique_ptr<PluckSynth> make(std::uint64_t voices) {
        return std::make_unique<PluckSynth>(voices, PluckParams{}, rate);
    }
    static InstrumentParameters with_level(float level) {
        return InstrumentParameters::pluck(PluckParams{.level = level});
    }
    static InstrumentParameters foreign() {
        GuitarConfig config;
        config.level = 3.0f;
        return InstrumentParameters::guitar_synth(config);
    }
};

// The fixture is empty: each test makes its own instrument, and no state passes between tests.
template <class Traits>
class PooledStrings : public ::testing::Test {};

using Instruments = ::testing::Types<GuitarTraits, PluckTraits>;
TYPED_TEST_SUITE(PooledStrings, Instruments);

// The count is clamped by the constructor, not refused: 0 builds one voice, 65 and 200 build 64.
TYPED_TEST(PooledStrings, PolyphonyIsOneToSixtyFourVoices) {
    const std::vector<std::pair<std::uint64_t, std::size_t>> cases{{0, 1},   {1, 1},   {6, 6},
                                                                   {64, 64}, {65, 64}, {200, 64}};
    for (const auto& [asked, built] : cases) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(TypeParam::make(asked)->pool().size(), built);
    }
}

TYPED_TEST(PooledStrings, ASingleVoiceStruckAgainWhileSoundingKeepsOneVoice) {
    auto instrument = TypeParam::make(1);
    instrument->note_on(60, 0.0f, 0.8f);
    (void)render(*instrument, 1024);
    instrument->note_on(64, 0.0f, 0.8f); // steals the one voice
    EXPECT_EQ(instrument->active_voice_count(), 1u);
    EXPECT_TRUE(instrument->is_key_active(64));
    EXPECT_FALSE(instrument->is_key_active(60));
    (void)render(*instrument, 1024);
    instrument->note_on(64, 0.0f, 0.8f); // its own key
    EXPECT_EQ(instrument->active_voice_count(), 1u);
    // Each note-on takes the next stamp, even on a key that already holds the voice: 60 took 1, 64
    // took 2, and 64 again takes 3.
    EXPECT_EQ(instrument->pool().stamp(0), 3u);
}

TYPED_TEST(PooledStrings, SilenceAllFadesEveryVoiceOutWithinThreeMilliseconds) {
    auto instrument = TypeParam::make(8);
    for (const std::uint8_t key : {40, 47, 52, 56}) {
        instrument->note_on(key, 0.0f, 0.9f);
    }
    const auto before = render(*instrument, 4800).left;
    // With a projection, max compares absolute values but returns the original element, which may
    // be negative. That is why each use below takes fabs again.
    const float loudest = std::ranges::max(before, {}, [](float x) { return std::fabs(x); });
    ASSERT_GT(std::fabs(loudest), 0.01f);

    instrument->silence_all();
    // 3 ms at 48 kHz are 144 frames; the fade loses a factor of 1000 over
    // them and frees each voice once it has.
    std::vector<float> after;
    // One-frame buffers let the loop test for silence after every frame and so count the fade
    // exactly. The bound of 400 ends it if the voices never free themselves.
    std::vector<float> left(1), right(1);
    std::size_t frames = 0;
    for (; frames < 400 && !instrument->is_silent(); ++frames) {
        // Rendering adds, so without this each sample would include the ones before it. The right
        // channel piles up, but it is not read.
        left[0] = 0.0f;
        instrument->render(left, right);
        after.push_back(left[0]);
    }
    EXPECT_GE(frames, 140u);
    EXPECT_LE(frames, 146u);
    // After 140 of 144 frames the gain is about 0.001^(140/144) = 0.0012, under the 0.002 asked
    // for here.
    for (std::size_t k = 140; k < after.size(); ++k) {
        EXPECT_LT(std::fabs(after[k]), 0.002f * std::fabs(loudest)) << "frame " << k;
    }
    EXPECT_EQ(instrument->active_voice_count(), 0u);
    for (const auto& voice : instrument->pool().voices()) {
        EXPECT_FALSE(voice.fading());
        // The gain has to be back at 1, or the next note on this voice would start attenuated.
        EXPECT_EQ(voice.fade_gain(), 1.0f);
    }
}

TYPED_TEST(PooledStrings, WithNoVoiceSoundingRenderAddsNothingButTheGainsMoveOn) {
    auto instrument = TypeParam::make(4);
    instrument->set_parameters(TypeParam::with_level(2.0f));
    // A copy, since the render below moves the instrument's own smoother.
    const smoothing::FrameSmoother start = instrument->level();
    ASSERT_EQ(start.target, 2.0f);
    // Buffers that are not zero would show a render that clears or overwrites them instead of
    // adding.
    std::vector<float> left(1000, 0.5f), right(1000, -0.5f);
    instrument->render(left, right);
    EXPECT_EQ(left, std::vector<float>(1000, 0.5f));
    EXPECT_EQ(right, std::vector<float>(1000, -0.5f));
    // The gap to the target shrinks by (1 - coefficient) each frame, taken here as one power over
    // the whole block. The match is exact, so an idle render that stepped frame by frame could
    // fail through rounding alone. At 1.4 time constants about e^-1.4 = 0.25 of the gap is left,
    // which meets the 0.7 below.
    const float expected =
        start.target + (start.current - start.target) * std::pow(1.0f - start.coefficient, 1000.0f);
    EXPECT_EQ(instrument->level().current, expected);
    // After 1000 frames (about 1.4 time constants) most of the way is done.
    EXPECT_GT(instrument->level().current, start.current + 0.7f * (2.0f - start.current));
}

TYPED_TEST(PooledStrings, AnotherInstrumentsParametersChangeNothing) {
    auto instrument = TypeParam::make(2);
    const smoothing::FrameSmoother level = instrument->level();
    instrument->set_parameters(TypeParam::foreign());
    // This record holds a GuitarConfig, just as the guitar synth's own does, yet is a different
    // kind. The kind decides whether it is read, not the type it carries.
    instrument->set_parameters(InstrumentParameters::guitar_string(GuitarConfig{.level = 3.0f}));
    // Comparing the whole smoother also catches a changed target that has not been heard yet.
    EXPECT_EQ(instrument->level(), level);
}

TYPED_TEST(PooledStrings, ResetReturnsToTheConstructedStateWithTheCurrentParameters) {
    auto instrument = TypeParam::make(3);
    instrument->set_parameters(TypeParam::with_level(0.5f));
    instrument->note_on(50, 0.0f, 0.8f);
    instrument->note_on(57, 0.0f, 0.8f);
    (void)render(*instrument, 256);
    instrument->reset();
    EXPECT_TRUE(instrument->is_silent());
    EXPECT_EQ(instrument->pool().stamp_counter(), 0u);
    // 256 frames are too few for the level to arrive by itself, so reset must have put it on its
    // target.
    EXPECT_EQ(instrument->level().current, 0.5f);
    EXPECT_EQ(instrument->level().target, 0.5f);
    // Voices are free in index order again, and play as a fresh instrument.
    auto fresh = TypeParam::make(3);
    fresh->set_parameters(TypeParam::with_level(0.5f));
    // Without this reset the fresh instrument's level would still be gliding towards 0.5, and the
    // two renders would differ from the start.
    fresh->reset();
    instrument->note_on(50, 0.0f, 0.8f);
    fresh->note_on(50, 0.0f, 0.8f);
    EXPECT_EQ(render(*instrument, 512).left, render(*fresh, 512).left);
}

TYPED_TEST(PooledStrings, AReleasedVoiceBecomesFreeOnceItHasDiedAway) {
    auto instrument = TypeParam::make(2);
    instrument->note_on(64, 0.0f, 0.8f);
    (void)render(*instrument, 2048);
    instrument->note_off(64);
    EXPECT_TRUE(instrument->pool().voices()[0].released());
    EXPECT_TRUE(instrument->is_key_active(64)); // still ringing out
    // A result under 48000 means the voice freed itself within one second.
    EXPECT_LT(frames_until_idle(*instrument, 48000), 48000u);
    EXPECT_FALSE(instrument->is_key_active(64));
}

} // namespace instruments_pooled_strings_test
} // namespace
