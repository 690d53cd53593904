// The subtractive instrument's own behaviour: the noise seed of each voice,
// both envelopes released by a note-off, an oscillator turned into a
// triangle mid-note without a step, a voice that ends clean, and reset.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace instruments_subtractive_synth_test {
namespace {

using namespace synth_core;
using synth_core::testing::render;

// Looks inside the voices of a subtractive synthesizer after notes have been played on it: noise
// generator, oscillators, filter, envelopes and LFO. The tests drive the synth through its public
// calls and read the voices through the pool by reference, so a reference taken early shows the
// state after later calls. Between them they follow a voice from its seeded start through a tone
// change and a release to its end, and check that a reset brings it back to that start.
TEST(SubtractiveSynth, EveryVoiceHasItsOwnOddNoiseSeed) {
    const SubtractiveSynth synth(3, SubtractiveParams{}, 48000.0f);
    // ((v + 1) × 2654435769 mod 2^32) OR 1
    const std::vector<std::uint32_t> seeds{2654435769u, 1013904243u, 3668340011u};
    for (std::uint32_t v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        // For v = 1 the product is 5308871538, which leaves 1013904242 modulo 2^32; setting the
        // lowest bit gives 1013904243. For v = 2 the remainder is odd already and stays.
        EXPECT_EQ(SubtractiveSynth::voice_seed(v), seeds[v]);
        EXPECT_EQ(synth.pool().voices()[v].seed(), seeds[v]);
        EXPECT_EQ(synth.pool().voices()[v].noise_state(), seeds[v]);
    }
}

TEST(SubtractiveSynth, ANoteOffReleasesBothEnvelopes) {
    SubtractiveSynth synth(1, SubtractiveParams{}, 48000.0f);
    synth.note_on(57, 0.0f, 0.8f);
    (void)render(synth, 480);
    synth.note_off(57);
    const SubtractiveVoice& voice = synth.pool().voices()[0];
    EXPECT_EQ(voice.amp_envelope().stage, AdsrStage::Release);
    // The filter has an envelope of its own. If only the amplitude were released, the filter would
    // hold its sustain through the tail.
    EXPECT_EQ(voice.filter_envelope().stage, AdsrStage::Release);
    EXPECT_TRUE(voice.released());
}

TEST(SubtractiveSynth, ASwitchToTriangleMidNoteAddsNoStep) {
    SubtractiveParams params;
    params.osc2_level = 0.0f;
    params.cutoff_hz = 20000.0f;
    SubtractiveSynth synth(1, params, 48000.0f);
    synth.note_on(57, 0.0f, 1.0f);
    (void)render(synth, 1111);
    const BlepOscillator& osc = synth.pool().voices()[0].oscillator(1);
    const float phase = osc.phase;
    // The triangle peaks at 1 for phase 0.5. Being more than 0.05 away keeps its value under 0.8,
    // so the check below really depends on the phase.
    ASSERT_GT(std::fabs(phase - 0.5f), 0.05f);
    params.osc1_shape = OscillatorShape::Triangle;
    synth.set_parameters(InstrumentParameters::subtractive(params));
    // The integrator starts on the triangle's value at the phase.
    EXPECT_EQ(osc.triangle_state, 1.0f - 4.0f * std::fabs(phase - 0.5f));
    // A copy, so that drawing a sample does not advance the voice.
    BlepOscillator next = osc;
    const float first = next.next_sample();
    // The triangle changes by 4 per unit of phase, so one frame may move it by at most 4
    // increments; the rest allows for rounding.
    EXPECT_LE(std::fabs(first - osc.triangle_state), 4.0f * osc.increment + 1e-3f);
    // Already a triangle: the state runs on.
    (void)render(synth, 100);
    const float running = osc.triangle_state;
    synth.set_parameters(InstrumentParameters::subtractive(params));
    // Seating the integrator again on every tone change would disturb a running triangle, so the
    // state must be untouched to the bit.
    EXPECT_EQ(osc.triangle_state, running);
}

TEST(SubtractiveSynth, AVoiceThatEndsLeavesItsFilterAndEnvelopesAtZero) {
    SubtractiveSynth synth(1, SubtractiveParams{}, 48000.0f);
    synth.note_on(45, 0.0f, 1.0f);
    (void)render(synth, 4800);
    synth.note_off(45);
    EXPECT_LT(synth_core::testing::frames_until_idle(synth, 20000), 11100u);
    const SubtractiveVoice& voice = synth.pool().voices()[0];
    // Anything left in the filter's two states would leak into the next note on this voice.
    EXPECT_EQ(voice.filter().ic1eq, 0.0f);
    EXPECT_EQ(voice.filter().ic2eq, 0.0f);
    EXPECT_EQ(voice.filter_envelope().stage, AdsrStage::Idle);
    EXPECT_EQ(voice.filter_envelope().value, 0.0f);
    EXPECT_EQ(voice.amp_envelope().value, 0.0f);
}

TEST(SubtractiveSynth, ResetReturnsEveryVoiceToItsStart) {
    SubtractiveParams params;
    params.osc2_shape = OscillatorShape::Triangle;
    params.lfo_depth_cents = 30.0f;
    params.noise_level = 0.5f;
    SubtractiveSynth synth(2, params, 48000.0f);
    synth.note_on(50, 0.0f, 0.6f);
    synth.note_on(62, 25.0f, 0.6f);
    (void)render(synth, 1000);
    synth.reset();
    for (std::uint32_t v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        const SubtractiveVoice& voice = synth.pool().voices()[v];
        EXPECT_FALSE(voice.sounding());
        EXPECT_EQ(voice.oscillator(1).phase, 0.0f);
        // A triangle at phase 0 has the value 1 - 4 × 0.5 = -1, so the integrator rests there and
        // not at 0.
        EXPECT_EQ(voice.oscillator(2).triangle_state, -1.0f);
        EXPECT_EQ(voice.lfo().phase, 0.0f);
        // The noise returns to each voice's own seed, so a replay after reset draws the same
        // noise.
        EXPECT_EQ(voice.noise_state(), SubtractiveSynth::voice_seed(v));
        EXPECT_EQ(voice.note(), 60.0f);
        EXPECT_EQ(voice.velocity(), 0.0f);
    }
}

} // namespace
} // namespace instruments_subtractive_synth_test
