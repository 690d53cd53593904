// The additive instrument's partial table: a high note's partials silent
// from 0.45 × rate with the rest summing to 1, the balance and slope laws,
// the per-partial decay and its 1e−9 floor, and phases that run on across
// notes.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>

namespace instruments_additive_synth_test {
namespace {

using namespace synth_core;
using synth_core::testing::render;

TEST(AdditiveSynth, AHighNoteSoundsOnlyItsPartialsBelowTheLimit) {
    AdditiveParams params;
    params.partial_count = 32;
    AdditiveSynth synth(1, params, 48000.0f);
    synth.note_on(100, 0.0f, 1.0f);
    const AdditiveVoice& voice = synth.pool().voices()[0];
    EXPECT_EQ(voice.active_partials(), 32u);
    const double f0 = 440.0 * std::exp2(31.0 / 12.0); // 2637.02 Hz
    double sum = 0.0;
    for (std::size_t i = 0; i < AdditiveVoice::partials; ++i) {
        SCOPED_TRACE(i);
        const double n = static_cast<double>(i + 1);
        const double hz = n * f0 * std::sqrt(1.0 + 0.0006 * n * n);
        if (i < 8) {
            EXPECT_LT(hz, 21600.0);
            EXPECT_GT(voice.amplitudes()[i], 0.0f);
            EXPECT_NEAR(voice.increments()[i] * 48000.0, hz, hz * 1e-5);
        } else {
            EXPECT_GE(hz, 21600.0);
            EXPECT_EQ(voice.amplitudes()[i], 0.0f);
            EXPECT_EQ(voice.increments()[i], 0.0f);
        }
        sum += voice.amplitudes()[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(AdditiveSynth, BalanceAndSlopeShapeThePartials) {
    AdditiveParams params;
    params.partial_count = 4;
    params.odd_even_balance = 0.5f;
    params.slope_db_per_octave = -6.0f;
    params.inharmonicity = 0.0f;
    const AdditiveSynth synth(1, params, 48000.0f);
    const auto& a = synth.pool().voices()[0].amplitudes();
    // Unnormalised: odd n × (1 − 0.25), even n × 1.5, each × 10^(−6 log2(n) / 20).
    const auto level = [](double n, double balance) {
        return balance * std::pow(10.0, std::log2(n) * -6.0 / 20.0);
    };
    const double raw[] = {level(1, 0.75), level(2, 1.5), level(3, 0.75), level(4, 1.5)};
    const double total = raw[0] + raw[1] + raw[2] + raw[3];
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(a[i], raw[i] / total, 1e-6) << i;
    }
    EXPECT_EQ(a[4], 0.0f);
    // Beyond the count: no level, no motion, no decay.
    EXPECT_EQ(synth.pool().voices()[0].decay_factors()[4], 1.0f);
}

TEST(AdditiveSynth, HighPartialsDecayFasterAndStopAtTheFloor) {
    AdditiveParams params;
    params.partial_count = 32;
    params.decay_tilt = 1.0f;
    params.envelope.sustain = 1.0f;
    AdditiveSynth synth(1, params, 48000.0f);
    synth.note_on(24, 0.0f, 1.0f);
    const AdditiveVoice& voice = synth.pool().voices()[0];
    EXPECT_EQ(voice.decay_factors()[0], 1.0f);
    EXPECT_FLOAT_EQ(voice.decay_factors()[31], std::exp(-3.0f * 31.0f / 48000.0f));
    // exp(−93 / 48000)^k falls below 1e−9 after about 10700 frames.
    (void)render(synth, 12000);
    EXPECT_EQ(voice.partial_envelopes()[31], 0.0f);
    EXPECT_GT(voice.partial_envelopes()[1], 0.4f); // exp(−3 / 48000) per frame
    // A new note lifts every partial's decay back to 1; the phases run on.
    const auto phases = voice.phases();
    synth.note_on(24, 0.0f, 1.0f);
    EXPECT_EQ(voice.partial_envelopes()[31], 1.0f);
    EXPECT_EQ(voice.phases(), phases);
}

TEST(AdditiveSynth, SilentPartialsKeepTheirPhase) {
    AdditiveParams params;
    params.partial_count = 32;
    AdditiveSynth synth(1, params, 48000.0f);
    synth.note_on(100, 0.0f, 1.0f);
    (void)render(synth, 500);
    const AdditiveVoice& voice = synth.pool().voices()[0];
    EXPECT_GT(voice.phases()[0], 0.0f);
    EXPECT_EQ(voice.phases()[8], 0.0f); // above the limit
    EXPECT_EQ(voice.phases()[31], 0.0f);
}

} // namespace
} // namespace instruments_additive_synth_test
