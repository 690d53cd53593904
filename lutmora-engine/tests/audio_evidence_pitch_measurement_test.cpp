// The guitar pitch measurement: the lag bands it searches, sines measured at
// every rate and pitch the receipts use, tones and inputs outside the search,
// the tie rule at the band's edges and slices too short for the band.
#include "infra/audio/evidence/measurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {
namespace audio_evidence_pitch_measurement_test {

using namespace lutmora_engine::evidence;

double midi_hz(int midi) {
    return 440.0 * std::exp2((midi - 69) / 12.0);
}

// 0.8 s of a binary32 sinusoid (cosine phase), as the receipts hand the
// measurement.
std::vector<float> sine(double rate, double hz) {
    const auto frames = static_cast<std::size_t>(rate * 0.8);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<float>(
            0.5 * std::cos(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return samples;
}

TEST(GuitarPitchMeasurement, SearchesTheWorkedLagBands) {
    struct Row {
        double rate;
        int midi;
        measurement::LagBand band;
    };
    const Row rows[] = {
        {48'000, 40, {12, 6884, 7094}},
        {44'100, 36, {12, 7969, 8212}},
        {96'000, 36, {7, 10120, 10428}},
        {44'100, 88, {12, 395, 407}},
        // A period longer than the searched span: one period.
        {96'000, 0, {1, 11'565, 11'918}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz MIDI " << row.midi);
        EXPECT_EQ(measurement::lag_band(row.rate, midi_hz(row.midi)), row.band);
    }
}

TEST(GuitarPitchMeasurement, MeasuresASineAtEveryReceiptRateAndPitch) {
    for (const double rate : {44'100.0, 48'000.0, 96'000.0}) {
        for (const int midi : {36, 40, 45, 50, 55, 59, 64, 76, 88}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz MIDI " << midi);
            const auto cents = measure_guitar_pitch(sine(rate, midi_hz(midi)), rate, midi_hz(midi));
            ASSERT_TRUE(cents) << cents.error();
            EXPECT_LT(std::fabs(*cents), 0.5);
        }
    }
}

TEST(GuitarPitchMeasurement, RefusesTonesAndInputsOutsideTheSearch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<float> e2 = sine(48'000, midi_hz(40));
    struct Row {
        const char* name;
        std::vector<float> samples;
        double rate;
        double expected;
    };
    const Row rows[] = {
        {"a semitone sharp", sine(48'000, midi_hz(41)), 48'000, midi_hz(40)},
        {"a semitone flat", sine(96'000, midi_hz(63)), 96'000, midi_hz(64)},
        {"0 Hz", e2, 48'000, 0.0},
        {"rate 0", e2, 0.0, midi_hz(40)},
        {"NaN rate", e2, nan, midi_hz(40)},
        {"NaN frequency", e2, 48'000, nan},
        {"negative frequency", e2, 48'000, -midi_hz(40)},
        {"silence", std::vector<float>(e2.size(), 0.0f), 48'000, midi_hz(40)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto cents = measure_guitar_pitch(row.samples, row.rate, row.expected);
        ASSERT_FALSE(cents);
        EXPECT_EQ(cents.error(), pitch_outside_search_text);
    }
}

// At 48 kHz and 4 Hz one period of 12000 samples is searched over [11820,
// 12179] (12000 × 1.015 rounds just below 12180). A lone impulse at 0 correlates only with the
// partners placed at the lags below, so the ties between them decide where the maximum sits.
TEST(GuitarPitchMeasurement, TakesTheLargerLagOfEqualCorrelations) {
    const double rate = 48'000;
    const double expected = 4.0;
    ASSERT_EQ(measurement::lag_band(rate, expected), (measurement::LagBand{1, 11'820, 12'179}));
    struct Row {
        const char* name;
        std::vector<std::size_t> partners;
        bool measured;
    };
    const Row rows[] = {
        {"tie on the lower edge and its neighbour", {11'820, 11'821}, true},
        {"maximum alone on the lower edge", {11'820}, false},
        {"tie on the upper edge and its neighbour", {12'178, 12'179}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> samples(20'000, 0.0f);
        samples[0] = 1.0f;
        for (const std::size_t partner : row.partners) {
            samples[partner] = 1.0f;
        }
        const auto cents = measure_guitar_pitch(samples, rate, expected);
        ASSERT_EQ(cents.has_value(), row.measured);
        if (row.measured) {
            // The parabola through the tie peaks half-way between the lags.
            EXPECT_DOUBLE_EQ(*cents, 1200.0 * std::log2(12'000.0 / 11'820.5));
        } else {
            EXPECT_EQ(cents.error(), pitch_outside_search_text);
        }
    }
}

TEST(GuitarPitchMeasurement, OrdersCorrelationsInTotalOrder) {
    const std::vector<float> samples{1.0f, 2.0f, 2.0f, 1.0f, 0.0f};
    // Lag 1: 1·2 + 2·2 = 6; lag 2: 1·2 + 2·1 = 4; lag 3: 1·1 + 2·0 = 1.
    EXPECT_EQ(measurement::compare_lag_correlation(samples, 2, 1, 2),
              std::strong_ordering::greater);
    EXPECT_EQ(measurement::compare_lag_correlation(samples, 2, 3, 2), std::strong_ordering::less);
    EXPECT_EQ(measurement::compare_lag_correlation(samples, 2, 2, 2), std::strong_ordering::equal);
}

TEST(GuitarPitchMeasurement, RefusesASliceShorterThanItsBand) {
    const double rate = 44'100;
    const double expected = midi_hz(88); // band [395, 407]
    const std::vector<float> tone = sine(rate, expected);
    // Exactly sized heap copies: a read past either would be caught.
    const std::vector<float> short_slice(tone.begin(), tone.begin() + 409);
    const auto refused = measure_guitar_pitch(short_slice, rate, expected);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), pitch_slice_too_short_text);
    EXPECT_EQ(measure_guitar_pitch(std::vector<float>{}, rate, expected).error(),
              pitch_slice_too_short_text);

    const std::vector<float> shortest(tone.begin(), tone.begin() + 410);
    const auto measured = measure_guitar_pitch(shortest, rate, expected);
    ASSERT_TRUE(measured) << measured.error();
    EXPECT_LT(std::fabs(*measured), 5.0);
}

} // namespace audio_evidence_pitch_measurement_test
} // namespace
