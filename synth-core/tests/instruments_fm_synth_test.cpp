// The FM instrument's voice: four equal carriers as four quarter-level
// sines, the carriers alone keeping a voice alive, operator 3's feedback,
// the increment held at 0.45 × rate, algorithm changes under a sounding
// note, where a re-struck voice starts from, and which voices release_all
// touches.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace instruments_fm_synth_test {
namespace {

using namespace synth_core;

// Checks the FM voice against sums worked out in the tests and against its own visible state.
// Tests that drive an FmVoice directly hand it sanitized parameters and step it through
// frames_of(); the others go through an FmSynth and look at its pool's voices by reference, so
// they see the state left by the latest call. The usual path is note on, a stretch of rendering, a
// release or a parameter change, then the checks. Where a test builds its own envelope and phase,
// they must step once per rendered frame, in the same order as the voice, or the two drift apart.
constexpr float rate = 48000.0f;
constexpr double two_pi = 2.0 * std::numbers::pi;

FmParams with_algorithm(FmAlgorithm algorithm) {
    FmParams params;
    params.algorithm = algorithm;
    return params;
}

// One voice's frames, rendered one at a time into fresh planes.
std::vector<float> frames_of(FmVoice& voice, std::size_t frames) {
    std::vector<float> out;
    for (std::size_t i = 0; i < frames; ++i) {
        std::array<float, 1> left{};
        std::array<float, 1> right{};
        voice.render(left, right);
        // A single FM voice is expected to be centred, which lets the tests keep the left plane
        // alone.
        EXPECT_EQ(left[0], right[0]);
        out.push_back(left[0]);
    }
    return out;
}

TEST(FmVoice, FourEqualCarriersSoundFourSinesAtAQuarterEach) {
    FmParams params = with_algorithm(FmAlgorithm::Parallel).sanitized();
    FmVoice voice(params, rate);
    voice.note_on(69, 0.0f, 1.0f);
    const double increment = voice.increment(0);
    // Increments are in cycles per frame: note 69 is 440 Hz, so 440 / 48000, about 0.00917. The
    // comparison is exact because the reference phase below adds this same number 4800 times.
    EXPECT_EQ(increment, 440.0 / 48000.0);
    const std::vector<float> heard = frames_of(voice, 4800);
    // The direct sum: one envelope like each operator's, four sines at a
    // quarter each, the phase advanced and wrapped as the voice does.
    AdsrSettings settings = params.operators[0].envelope;
    // The settings come from the sanitized parameters that the voice also received, so both
    // envelopes run through the same curve.
    AdsrEnvelope envelope(settings, rate);
    envelope.start();
    double phase = 0.0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const float e = std::clamp(envelope.step(), 0.0f, 1.0f);
        const auto sine = static_cast<float>(std::sin(two_pi * phase));
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            sum += 0.25 * static_cast<double>(sine * e);
        }
        ASSERT_NEAR(heard[i], sum, 1e-6) << i;
        phase += increment;
        // One subtraction is enough to wrap, since the increment is far below 1.
        if (phase >= 1.0) {
            phase -= 1.0;
        }
    }
}

TEST(FmVoice, AModulatorOutlivingTheCarrierKeepsNothingAlive) {
    FmParams params = with_algorithm(FmAlgorithm::Stack);
    // 5 ms is 240 frames at 48 kHz, so the bound of 480 frames below allows twice the release,
    // while a modulator's 30 s would be 1440000 frames.
    params.operators[0].envelope.release_ms = 5.0f;
    for (std::size_t k = 1; k < 4; ++k) {
        params.operators[k].envelope.release_ms = 30000.0f;
    }
    FmSynth synth(1, params, rate);
    synth.note_on(60, 0.0f, 0.9f);
    (void)synth_core::testing::render(synth, 4800);
    synth.note_off(60);
    const FmVoice& voice = synth.pool().voices()[0];
    EXPECT_TRUE(voice.is_releasing());
    // The carrier's 5 ms release ends the voice, not the modulators' 30 s.
    EXPECT_LT(synth_core::testing::frames_until_idle(synth, 48000), 480u);
    EXPECT_FALSE(voice.sounding());
    EXPECT_EQ(synth.active_voice_count(), 0u);
    // The modulators were still early in their 30 s release, so Idle and exactly 0 here show that
    // the end of the voice clears every operator and not just the carrier.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(voice.envelope(k).stage, AdsrStage::Idle) << k;
        EXPECT_EQ(voice.envelope(k).value, 0.0f) << k;
    }
}

TEST(FmVoice, FeedbackModulatesOperatorThreeByTheMeanOfItsLastTwoOutputs) {
    // With feedback 0 the reference is a plain enveloped sine, and with 1 the full feedback term
    // applies.
    for (const float feedback : {0.0f, 1.0f}) {
        SCOPED_TRACE(feedback);
        // Operator 3 alone is heard: the other carriers have no level.
        FmParams params = with_algorithm(FmAlgorithm::Parallel);
        for (std::size_t k = 0; k < 3; ++k) {
            params.operators[k].level = 0.0f;
        }
        params.feedback = feedback;
        params = params.sanitized();
        FmVoice voice(params, rate);
        voice.note_on(81, 0.0f, 1.0f);
        const std::vector<float> heard = frames_of(voice, 2000);
        AdsrSettings settings = params.operators[3].envelope;
        AdsrEnvelope envelope(settings, rate);
        envelope.start();
        const double increment = voice.increment(3);
        double phase = 0.0;
        float newest = 0.0f;
        float older = 0.0f;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const float e = std::clamp(envelope.step(), 0.0f, 1.0f);
            // π × the mean of the two previous outputs.
            const float m = feedback * std::numbers::pi_v<float> * ((newest + older) / 2.0f);
            const float y =
                static_cast<float>(std::sin(two_pi * phase + static_cast<double>(m))) * e;
            // Operator 3 keeps its quarter share of the mix even though the other three carriers
            // have no level.
            ASSERT_NEAR(heard[i], y / 4.0f, 1e-6) << i;
            // The older output must be saved before the newest is overwritten, or the mean would
            // be taken over one output twice.
            older = newest;
            newest = y;
            phase += increment;
            if (phase >= 1.0) {
                phase -= 1.0;
            }
        }
        // The history holds the newest output first. It keeps the operator's full output, before
        // the quarter share is taken.
        EXPECT_NEAR(voice.feedback_history()[0], newest, 1e-6);
        EXPECT_NEAR(voice.feedback_history()[1], older, 1e-6);
    }
}

TEST(FmVoice, AnOperatorAboveTheLimitIsHeldAt045TimesTheRate) {
    // The note is 120, at about 8372 Hz. Ratio 16 would put operator 1 near 134 kHz, far above the
    // limit of 21600 Hz, while 100 cents only raise operator 2 by a semitone, to about 8870 Hz.
    FmParams params;
    params.operators[1].ratio = 16.0f;
    params.operators[2].detune_cents = 100.0f;
    FmVoice voice(params.sanitized(), rate);
    voice.note_on(120, 0.0f, 1.0f);
    const double f0 = 440.0 * std::exp2(51.0 / 12.0); // 8372 Hz
    EXPECT_EQ(voice.increment(1), 0.45 * 48000.0 / 48000.0);
    EXPECT_DOUBLE_EQ(voice.increment(0), f0 / 48000.0);
    EXPECT_DOUBLE_EQ(voice.increment(2), f0 * std::exp2(100.0 / 1200.0) / 48000.0);
    // Reset tunes to the constant of note 60.
    voice.reset();
    EXPECT_EQ(voice.increment(0), FmVoice::reset_hz / 48000.0);
    // Sixteen times note 60 is about 4186 Hz, below the limit, so the ratio shows in full again:
    // holding an operator at the limit does not alter its stored ratio.
    EXPECT_EQ(voice.increment(1), 16.0 * FmVoice::reset_hz / 48000.0);
    EXPECT_EQ(voice.phase(0), 0.0);
    EXPECT_EQ(voice.note(), 60.0f);
}

TEST(FmVoice, AnAlgorithmChangeKeepsTheNoteOnlyWhenANewCarrierSounds) {
    struct Case {
        std::string label;
        FmAlgorithm to;
        bool kept;
    };
    // Under the four-carrier algorithm, operator 0's release ends first;
    // operators 1 to 3 still ring.
    const std::vector<Case> cases{
        {"to three carriers, 1 and 2 still ringing", FmAlgorithm::PairAndTwoCarriers, true},
        {"to two carriers, 2 still ringing", FmAlgorithm::TwoStacks, true},
        {"to operator 0 alone, already silent", FmAlgorithm::Stack, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FmParams params = with_algorithm(FmAlgorithm::Parallel);
        // 2 ms is 96 frames, so operator 0 is idle well before the 960 frames rendered after the
        // note off, while the others have gone through only 20 ms of their 5 s.
        params.operators[0].envelope.release_ms = 2.0f;
        for (std::size_t k = 1; k < 4; ++k) {
            params.operators[k].envelope.release_ms = 5000.0f;
        }
        FmSynth synth(1, params, rate);
        synth.note_on(64, 0.0f, 1.0f);
        (void)synth_core::testing::render(synth, 2400);
        synth.note_off(64);
        (void)synth_core::testing::render(synth, 960);
        const FmVoice& voice = synth.pool().voices()[0];
        ASSERT_EQ(voice.envelope(0).stage, AdsrStage::Idle);
        ASSERT_TRUE(voice.sounding());
        // Taken before the change, so that a kept note can be shown to go on from exactly this
        // level.
        const float ringing = voice.envelope(2).value;
        FmParams changed = params;
        changed.algorithm = c.to;
        synth.set_parameters(InstrumentParameters::fm(changed));
        // Nothing is rendered in between: set_parameters() itself decides whether the voice goes
        // on, by asking whether a carrier of the new algorithm still sounds.
        EXPECT_EQ(voice.sounding(), c.kept);
        EXPECT_EQ(voice.envelope(2).value, c.kept ? ringing : 0.0f);
        const auto next = synth_core::testing::render(synth, 256);
        // One sample other than zero is enough for a kept note, but a dropped one must leave the
        // whole block at zero.
        const bool heard =
            std::any_of(next.left.begin(), next.left.end(), [](float x) { return x != 0.0f; });
        EXPECT_EQ(heard, c.kept);
    }
}

TEST(FmVoice, ASoundingVoiceReStrikesFromItsLevelsAFadingOneFromZero) {
    for (const bool fading : {false, true}) {
        SCOPED_TRACE(fading ? "fading" : "sounding");
        FmVoice voice(FmParams{}.sanitized(), rate);
        voice.note_on(60, 0.0f, 0.8f);
        (void)frames_of(voice, 2400);
        voice.release();
        (void)frames_of(voice, 240);
        if (fading) {
            // Ten frames are too few to finish the fade, so the new note meets a voice that is
            // still fading.
            voice.fast_stop();
            (void)frames_of(voice, 10);
        }
        std::array<float, 4> levels{};
        for (std::size_t k = 0; k < 4; ++k) {
            levels[k] = voice.envelope(k).value;
            // The levels must be clearly above zero in both runs, or starting from zero and
            // starting from the old level would look alike.
            ASSERT_GT(levels[k], 0.1f);
        }
        const double phase = voice.phase(0);
        voice.note_on(62, 0.0f, 0.8f);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(voice.envelope(k).stage, AdsrStage::Attack);
            // note_on() sets the starting level without stepping the envelope, so the values can
            // be compared exactly.
            EXPECT_EQ(voice.envelope(k).value, fading ? 0.0f : levels[k]);
        }
        EXPECT_FALSE(voice.fading());
        EXPECT_EQ(voice.phase(0), phase); // phases run on
        EXPECT_EQ(voice.note(), 62.0f);
    }
}

TEST(FmSynth, ReleaseAllReleasesTheHeldVoicesAndLeavesTheRest) {
    FmParams params;
    // The release lasts a second and only 100 ms of it pass before release_all(), so the first
    // voice is still in its release at that point.
    params.operators[0].envelope.release_ms = 1000.0f;
    FmSynth synth(2, params, rate);
    synth.note_on(60, 0.0f, 1.0f);
    synth.note_on(67, 0.0f, 1.0f);
    (void)synth_core::testing::render(synth, 1200);
    synth.note_off(60);
    (void)synth_core::testing::render(synth, 4800);
    const FmVoice& released = synth.pool().voices()[0];
    const FmVoice& held = synth.pool().voices()[1];
    ASSERT_TRUE(released.is_releasing());
    ASSERT_FALSE(held.is_releasing());
    synth.release_all();
    EXPECT_TRUE(held.is_releasing());
    EXPECT_TRUE(released.is_releasing());
    // Both voices still count as active and the first is not fading, so release_all() neither cuts
    // notes off nor turns a running release into a fast fade.
    EXPECT_EQ(synth.active_voice_count(), 2u);
    EXPECT_FALSE(synth.pool().voices()[0].fading());
}

TEST(FmVoice, VelocitySensitivityScalesAnOperatorsGain) {
    FmParams sensitive;
    sensitive.operators[1].velocity_sensitivity = 1.0f;
    sensitive.operators[1].level = 0.5f;
    FmVoice voice(sensitive.sanitized(), rate);
    voice.note_on(60, 0.0f, 0.5f);
    // Level 0.5 times velocity 0.5 gives 0.25. Operator 0 keeps its default sensitivity and stays
    // at 1 for the same velocity.
    EXPECT_EQ(voice.operator_gain(1), 0.25f);
    EXPECT_EQ(voice.operator_gain(0), 1.0f);
}

} // namespace
} // namespace instruments_fm_synth_test
