// The pluck model: its parameter law and rate law, the fixed 0.08 s release,
// one noise seed for every voice, bursts that add to a ringing string, tone
// changes while running, and the level as its only gain.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace instruments_pluck_synth_test {

using namespace synth_core;
using synth_core::testing::render;

// Plays a plucked-string synthesizer and reads its voices back through the pool, down to the
// string each voice owns. After a first test of the parameter record alone, each test builds one
// or two synths, sends notes, mostly renders some blocks, and compares state or samples.
// Comparisons are exact where the arithmetic must agree bit for bit, and in decibels where only a
// decay is fixed. In a pool of one voice every note lands on index 0, so those tests look there
// directly.
constexpr float rate = 48000.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Mean power of one window in decibels, summed in double so that small squares are not lost. A
// steady 0.1 gives 10 log10(0.01) = -20. The window must lie inside x and hold at least one frame;
// an all-zero window gives minus infinity.
double rms_db(const std::vector<float>& x, std::size_t start, std::size_t frames) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + frames; ++i) {
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    }
    return 10.0 * std::log10(sum / static_cast<double>(frames));
}

TEST(PluckParams, NonFiniteFieldsTakeTheirDefaultsThenEveryFieldIsClamped) {
    struct Case {
        std::string label;
        PluckParams given;
        PluckParams expected;
    };
    const std::vector<Case> cases{
        {"defaults stay", {}, {2.5f, 0.35f, 0.8f, 0.2f, 1.0f}},
        {"non-finite", {nan, inf, -inf, nan, nan}, {2.5f, 0.35f, 0.8f, 0.2f, 1.0f}},
        {"below", {0.0f, -1.0f, -1.0f, -1.0f, -1.0f}, {0.05f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"above", {50.0f, 2.0f, 2.0f, 2.0f, 9.0f}, {20.0f, 1.0f, 1.0f, 1.0f, 4.0f}},
        {"within", {1.0f, 0.5f, 0.25f, 0.9f, 3.0f}, {1.0f, 0.5f, 0.25f, 0.9f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.given.sanitized(), c.expected);
    }
}

// The synth raises low rates to 8000 and replaces non-finite ones, but the upper cut belongs to
// the string. Above 384000 the two rates therefore differ: 500000 stays with the synth while its
// string runs at 384000.
TEST(PluckSynth, RateLawHasNoUpperCutOfItsOwn) {
    struct Case {
        std::string label;
        float rate;
        float expected;
        float string_rate;
    };
    const std::vector<Case> cases{
        {"NaN", nan, 48000.0f, 48000.0f},
        {"infinity", inf, 48000.0f, 48000.0f},
        {"1000 is raised", 1000.0f, 8000.0f, 8000.0f},
        {"500000: the strings cut it", 500000.0f, 500000.0f, 384000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PluckSynth synth(1, PluckParams{}, c.rate);
        EXPECT_EQ(synth.sample_rate(), c.expected);
        EXPECT_EQ(synth.pool().voices()[0].string().sample_rate(), c.string_rate);
    }
}

TEST(PluckSynth, ANoteOffDecaysInEightyMillisecondsWhateverTheDecay) {
    // The two ends of the allowed range and the default. At 0.05 s the release is slower than the
    // held decay, so 0.08 s is set outright and not used as an upper bound.
    for (const float decay : {0.05f, 2.5f, 20.0f}) {
        SCOPED_TRACE(decay);
        PluckParams params;
        params.decay_s = decay;
        PluckSynth synth(1, params, rate);
        synth.note_on(57, 0.0f, 0.9f);
        (void)render(synth, 480);
        synth.note_off(57);
        // Read before any further render, because the note-off itself changes the string's decay.
        EXPECT_EQ(synth.pool().voices()[0].string().decay(), 0.08f);
        // 60 dB in 80 ms, between two 10 ms windows 80 ms apart (held, the
        // same windows lose 43 dB at the shortest decay, 4 dB at the longest).
        const auto out = render(synth, 5280).left;
        const double drop = rms_db(out, 0, 480) - rms_db(out, 3840, 480);
        // The tolerance still separates release from hold: a held string loses at most 43 dB here,
        // below the accepted minimum of 52.
        EXPECT_NEAR(drop, 60.0, 8.0);
    }
}

TEST(PluckSynth, EveryVoiceStartsFromTheSameNoise) {
    PluckSynth first(2, PluckParams{}, rate);
    PluckSynth second(2, PluckParams{}, rate);
    first.note_on(60, 0.0f, 0.8f);
    second.note_on(61, 0.0f, 0.8f);
    // Key 61 already holds voice 0, so key 60 lands on voice 1 here and on voice 0 in the first
    // synth. Equal loops then show that the voice index has no part in the noise.
    second.note_on(60, 0.0f, 0.8f);
    // If the key sat elsewhere, the loops compared below would belong to different pitches.
    ASSERT_EQ(second.pool().key(1), 60);
    for (const PluckVoice& voice : second.pool().voices()) {
        EXPECT_EQ(voice.string().seed(), 0x2F6E2B1Du);
    }
    const auto a = first.pool().voices()[0].string().loop_samples();
    const auto b = second.pool().voices()[1].string().loop_samples();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

TEST(PluckSynth, ANoteOnARingingVoiceAddsToItsVibration) {
    struct Case {
        std::string label;
        bool silenced_first;
        bool keeps_ringing;
    };
    const std::vector<Case> cases{
        {"ringing", false, true},
        {"fading after silence all", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PluckSynth synth(1, PluckParams{}, rate);
        synth.note_on(60, 0.0f, 0.8f);
        (void)render(synth, 2048);
        // Sixteen frames are far shorter than the 3 ms fade (144 frames), so the voice is still
        // fading when the next note arrives.
        if (c.silenced_first) {
            synth.silence_all();
            (void)render(synth, 16);
        }
        const float energy = synth.pool().voices()[0].string().energy();
        // Another key, and a silent burst: only the old vibration can sound.
        synth.note_on(67, 0.0f, 0.0f);
        const PluckVoice& voice = synth.pool().voices()[0];
        // The exact comparison works because a burst of velocity 0 adds nothing: a kept vibration
        // has the very same energy, a cleared one does not.
        EXPECT_EQ(voice.string().energy() == energy, c.keeps_ringing);
        EXPECT_EQ(voice.sounding(), c.keeps_ringing);
        EXPECT_FALSE(voice.fading());
        EXPECT_FALSE(voice.released());
    }
}

TEST(PluckSynth, ANewToneReachesEveryVoiceButNotAReleasedDecay) {
    PluckSynth synth(2, PluckParams{}, rate);
    synth.note_on(50, 0.0f, 0.8f);
    synth.note_on(55, 0.0f, 0.8f);
    synth.note_off(55);
    // The NaN level is there to show that set_parameters sanitizes: the level target below has to
    // be 1.
    const PluckParams tone{
        .decay_s = 7.0f, .damping = 0.5f, .brightness = 0.1f, .pick_position = 0.4f, .level = nan};
    synth.set_parameters(InstrumentParameters::pluck(tone));
    EXPECT_EQ(synth.params(), tone.sanitized());
    EXPECT_EQ(synth.level().target, 1.0f);
    const PluckVoice& held = synth.pool().voices()[0];
    const PluckVoice& released = synth.pool().voices()[1];
    EXPECT_EQ(held.params(), tone.sanitized());
    EXPECT_EQ(held.string().decay(), 7.0f);
    // The string gets 0.3 and not the tone's 0.5, so its damping is derived from the tone. The
    // released voice takes it too; only its decay stays at the release value.
    EXPECT_EQ(held.string().damping(), 0.3f);
    EXPECT_EQ(released.string().decay(), 0.08f);
    EXPECT_EQ(released.string().damping(), 0.3f);
}

TEST(PluckSynth, TheLevelIsItsOnlyGainAndBothChannelsAreEqual) {
    PluckSynth unity(1, PluckParams{}, rate);
    // The level is given at construction, so it applies from the first frame. Set later, it would
    // glide and the early frames would not be doubled. Multiplying by 2 is exact in floating
    // point, which permits comparing samples for equality.
    PluckSynth doubled(1, PluckParams{.level = 2.0f}, rate);
    unity.note_on(52, 0.0f, 0.7f);
    doubled.note_on(52, 0.0f, 0.7f);
    const auto a = render(unity, 1024);
    const auto b = render(doubled, 1024);
    EXPECT_EQ(a.left, a.right);
    std::vector<float> twice(a.left.size());
    std::transform(a.left.begin(), a.left.end(), twice.begin(), [](float x) { return 2.0f * x; });
    EXPECT_EQ(b.left, twice);
    // Two silent blocks would pass the comparisons above, so the note has to be heard.
    EXPECT_GT(*std::max_element(a.left.begin(), a.left.end()), 0.01f);
}

} // namespace instruments_pluck_synth_test
} // namespace
