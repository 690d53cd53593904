// The waveguide string: loop tuning, construction, excitation and clearing.
#include <synth_core/synth/generation/guitar_string.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace generation_guitar_string_test {

using namespace synth_core;

// Checks GuitarString from the outside: the loop tuning it computes, the limits it puts on its
// inputs, the burst it writes into its delay line and what clearing leaves behind. Excitation
// draws noise from a seeded state, removes the mean, lowpasses it, combs it by pick position and
// adds it to the loop, from which rendering then reads. Most comparisons are exact, so the tests
// also fix the order of the float arithmetic. Several rely on a fresh string, whose burst lies at
// a known place only until the first rendered sample.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// At 110 Hz a decay of 4.2 s spans 462 trips round the loop, and a gain of about 0.985 raised to
// that power is about 0.001, a fall of 60 dB.
TEST(GuitarStringTune, MatchesTheWorkedExampleAt48k) {
    struct Case {
        std::string label;
        float damping;
        float fraction;
        // The expected values obey (1 − fraction) / (1 + fraction): 0.161 / 1.839 gives 0.088, and
        // −0.058 / 2.058 gives −0.028.
        float allpass;
    };
    const std::vector<Case> cases{
        {"damping 0.18", 0.18f, 0.839f, 0.088f},
        {"no damping: the fraction passes 1", 0.0f, 1.058f, -0.028f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LoopTuning tuning = GuitarString::tune(48000.0f, 110.0f, 4.2f, c.damping);
        // Damping must not change the whole-sample part. Only the fraction takes up the
        // difference, which is why it can pass 1 instead of adding a sample to the delay.
        EXPECT_EQ(tuning.delay_samples, 436.0f);
        EXPECT_NEAR(tuning.fraction, c.fraction, 0.001f);
        EXPECT_NEAR(tuning.allpass, c.allpass, 0.001f);
        EXPECT_NEAR(tuning.loop_gain, 0.985f, 0.001f);
    }
    // The tolerance above would not show that the sign matters, so this line states on its own
    // that a fraction over 1 needs a negative coefficient.
    EXPECT_LT(GuitarString::tune(48000.0f, 110.0f, 4.2f, 0.0f).allpass, 0.0f);
}

TEST(GuitarStringTune, LongerDecayMeansGainCloserToOne) {
    const float short_gain = GuitarString::tune(48000.0f, 220.0f, 0.5f, 0.18f).loop_gain;
    const float long_gain = GuitarString::tune(48000.0f, 220.0f, 10.0f, 0.18f).loop_gain;
    EXPECT_LT(short_gain, long_gain);
    // A gain of 1 would let the loop ring for ever, so even a long decay has to stay below it.
    EXPECT_LT(long_gain, 1.0f);
}

TEST(GuitarString, ConstructionSanitizesRateAndLowestAndSizesTheLoop) {
    struct Case {
        std::string label;
        float rate;
        float lowest;
        float expected_rate;
        float expected_lowest;
        std::size_t length;
    };
    // Rates are held to 8000 to 384000 Hz and the lowest frequency to between 5 Hz and an eighth
    // of the rate. The expected lengths fit one period of the lowest frequency plus one percent,
    // rounded up, plus 8: 48000 / 20 = 2400, then 2424, then 2432. For 6000 Hz the period is 8,
    // which becomes 9 and then 17.
    const std::vector<Case> cases{
        {"48 kHz, 20 Hz", 48000.0f, 20.0f, 48000.0f, 20.0f, 2432},
        {"rate not finite", nan, 20.0f, 48000.0f, 20.0f, 2432},
        {"rate too low", 1000.0f, 20.0f, 8000.0f, 20.0f, 412},
        {"rate too high", 1e6f, 20.0f, 384000.0f, 20.0f, 19400},
        {"lowest not finite", 48000.0f, nan, 48000.0f, 20.0f, 2432},
        {"lowest below 5 Hz", 48000.0f, 1.0f, 48000.0f, 5.0f, 9704},
        {"lowest above the top", 48000.0f, 9000.0f, 48000.0f, 6000.0f, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GuitarString string(1, c.rate, c.lowest);
        EXPECT_EQ(string.sample_rate(), c.expected_rate);
        // Multiplying by 0.125 is exact in binary floating point, so equality is a fair test here.
        EXPECT_EQ(string.top(), c.expected_rate * 0.125f);
        EXPECT_EQ(string.lowest(), c.expected_lowest);
        EXPECT_EQ(string.loop_samples().size(), c.length);
        // The excitation buffer has the length of the loop, so a burst for the lowest allowed note
        // still fits.
        EXPECT_EQ(string.excitation().size(), c.length);
        EXPECT_EQ(string.energy(), 0.0f);
    }
}

TEST(GuitarString, SeedZeroUsesTheFallbackAndEqualSeedsGiveEqualBursts) {
    // A xorshift state of zero stays zero for ever and would give no noise, so seed 0 is replaced
    // by a fixed value.
    EXPECT_EQ(GuitarString(0, 48000.0f, 20.0f).seed(), 0x2F6E2B1Du);
    GuitarString a(77, 48000.0f, 20.0f);
    GuitarString b(77, 48000.0f, 20.0f);
    GuitarString c(78, 48000.0f, 20.0f);
    for (GuitarString* s : {&a, &b, &c}) {
        s->excite(196.0f, 0.8f, 0.7f, 0.2f);
    }
    // Copies into vectors let the whole delay lines be compared by value. Seeds 77 and 78 must
    // already differ after one burst.
    const std::vector<float> loop_a(a.loop_samples().begin(), a.loop_samples().end());
    const std::vector<float> loop_b(b.loop_samples().begin(), b.loop_samples().end());
    const std::vector<float> loop_c(c.loop_samples().begin(), c.loop_samples().end());
    EXPECT_EQ(loop_a, loop_b);
    EXPECT_NE(loop_a, loop_c);
}

TEST(GuitarString, ExcitationClampsTheFrequencyToTheString) {
    struct Case {
        float requested;
        float sounding;
    };
    // With a rate of 48 kHz the range is 20 to 6000 Hz. A NaN has no nearer end to be clamped to,
    // so it gets 220 Hz instead.
    const Case cases[] = {{10000.0f, 6000.0f}, {10.0f, 20.0f}, {nan, 220.0f}, {440.0f, 440.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        GuitarString string(5, 48000.0f, 20.0f);
        string.excite(c.requested, 1.0f, 0.5f, 0.2f);
        EXPECT_EQ(string.frequency(), c.sounding);
    }
}

// The delay line position where a fresh string's burst sample i lands.
float landed(const GuitarString& string, std::size_t i) {
    const std::size_t length = string.loop_samples().size();
    const auto n = static_cast<std::size_t>(string.tuning().delay_samples);
    // The burst fills the last n cells of the array: with a length of 2432 and a delay of 436,
    // sample 0 lands at index 1996. The formula takes no account of the write index, so it holds
    // only while nothing has been rendered.
    return string.loop_samples()[(length - n + i) % length];
}

// The comb subtracts the burst delayed by K samples, and samples before K pass through unchanged.
// The two ends of the pick position give K = 1, where nearly every sample is changed, and K = n −
// 1, where only the last one is.
TEST(GuitarString, PickCombSpansOneSampleToTheWholeBurst) {
    GuitarString near_bridge(9, 48000.0f, 20.0f);
    near_bridge.excite(220.0f, 1.0f, 0.6f, 0.0f); // K = 1
    const auto burst = near_bridge.excitation();
    // Nothing lies before sample 0 to subtract. The second argument of 1 leaves the level as it
    // is, so the excitation buffer and the loop can be compared without scaling.
    EXPECT_EQ(landed(near_bridge, 0), burst[0]);
    for (std::size_t i = 1; i < 20; ++i) {
        EXPECT_EQ(landed(near_bridge, i), burst[i] - burst[i - 1]) << "sample " << i;
    }

    GuitarString whole(9, 48000.0f, 20.0f);
    whole.excite(220.0f, 1.0f, 0.6f, 1.0f); // K = n − 1
    const auto n = static_cast<std::size_t>(whole.tuning().delay_samples);
    const auto filtered = whole.excitation();
    // Sample n − 2 is the last one before the comb takes effect, so the pair of checks pins K to
    // exactly n − 1.
    EXPECT_EQ(landed(whole, n - 2), filtered[n - 2]);
    EXPECT_EQ(landed(whole, n - 1), filtered[n - 1] - filtered[0]);
}

// The xorshift noise values a burst of n samples starts from.
std::vector<float> raw_noise(std::uint32_t state, std::size_t n) {
    // Each step of the state gives two values, the low 16 bits first and then the high 16, both
    // mapped to the range from −1 to just under 1. From state 1 the next state is 270369, or
    // 0x42021: the low half 8225 gives about −0.749 and the high half 4 gives about −0.9999.
    std::vector<float> values;
    while (values.size() < n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        values.push_back(static_cast<float>(state & 0xFFFFu) / 32768.0f - 1.0f);
        // For an odd n the high half of the last state is thrown away, so a burst of n samples
        // takes n / 2 steps, rounded up.
        if (values.size() < n) {
            values.push_back(static_cast<float>(state >> 16) / 32768.0f - 1.0f);
        }
    }
    return values;
}

TEST(GuitarString, BrightnessSetsTheBurstLowpassBetween200HzAndNearNyquist) {
    struct Case {
        float brightness;
        float cutoff_hz;
    };
    const Case cases[] = {{0.0f, 200.0f}, {1.0f, 0.45f * 48000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        GuitarString string(31, 48000.0f, 20.0f);
        string.excite(220.0f, 1.0f, c.brightness, 0.2f);
        const auto n = static_cast<std::size_t>(string.tuning().delay_samples);
        // The string's seed is its first noise state, so starting from 31 here gives the numbers
        // the string drew.
        const std::vector<float> raw = raw_noise(31, n);
        float sum = 0.0f;
        for (const float v : raw) {
            sum += v;
        }
        // The string takes the mean out of its noise before the lowpass, so the reference must do
        // so too or the ratio below would be off.
        const float mean = sum / static_cast<float>(n);
        // The first lowpass output is (x0 − mean) × (1 − p), p = e^(−2π fc / fs).
        const float pole = std::exp(-6.2831855f * c.cutoff_hz / 48000.0f);
        // Dividing by the input leaves only the filter's gain for its first sample, whatever the
        // noise was. It is about 0.026 for the 200 Hz cutoff and about 0.941 for the one at 21600
        // Hz.
        EXPECT_NEAR(string.excitation()[0] / (raw[0] - mean), 1.0f - pole, 1e-4f);
    }
}

TEST(GuitarString, BurstsAddUpAndTheEnergyCoversTheBurst) {
    GuitarString first(44, 48000.0f, 20.0f);
    first.excite(330.0f, 0.7f, 0.8f, 0.25f);
    const auto n = static_cast<std::size_t>(first.tuning().delay_samples);
    float square_sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        square_sum += landed(first, i) * landed(first, i);
    }
    // The energy is the mean square over the n samples as they land, after the comb. Exact
    // equality needs the squares summed in burst order.
    EXPECT_EQ(first.energy(), square_sum / static_cast<float>(n));
    // The first burst has to be saved before the second one is added on top of it.
    const std::vector<float> one(first.loop_samples().begin(), first.loop_samples().end());

    // A second string whose noise continues where the first one's stopped
    // makes exactly the first string's second burst.
    GuitarString second(first.noise_state(), 48000.0f, 20.0f);
    second.excite(330.0f, 0.7f, 0.8f, 0.25f);
    // Neither string has rendered a sample, so both bursts land in the same cells and the sum can
    // be checked index by index.
    first.excite(330.0f, 0.7f, 0.8f, 0.25f);
    for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(first.loop_samples()[i], one[i] + second.loop_samples()[i]) << "sample " << i;
    }
    // A re-strike may not leave the stored energy below that of the new burst, since rendering
    // stops once the energy reaches the silence threshold.
    EXPECT_GE(first.energy(), second.energy());
}

TEST(GuitarString, ClearSilencesAndRestartsTheNoiseButKeepsTheTuning) {
    GuitarString string(123, 48000.0f, 20.0f);
    string.set_decay(3.0f);
    string.excite(247.0f, 1.0f, 0.7f, 0.2f);
    float peak = 0.0f;
    for (int i = 0; i < 1000; ++i) {
        peak = std::max(peak, std::fabs(string.render_sample()));
    }
    // The string must really have sounded, or the checks for zero after clearing would prove
    // nothing.
    EXPECT_GT(peak, 0.01f);
    // The tuning is copied before clear so that the values kept can be compared with those from
    // the note.
    const LoopTuning tuning = string.tuning();
    string.clear();
    EXPECT_EQ(string.noise_state(), 123u);
    EXPECT_EQ(string.energy(), 0.0f);
    EXPECT_EQ(string.write_index(), 0u);
    EXPECT_EQ(string.frequency(), 247.0f);
    EXPECT_EQ(string.decay(), 3.0f);
    EXPECT_EQ(string.tuning().loop_gain, tuning.loop_gain);
    EXPECT_EQ(string.tuning().delay_samples, tuning.delay_samples);
    for (const float v : string.loop_samples()) {
        ASSERT_EQ(v, 0.0f);
    }
    for (const float v : string.excitation()) {
        ASSERT_EQ(v, 0.0f);
    }
    // Zero arrays alone do not show that the loop's filter memories were cleared. A value left in
    // one would come out in these samples.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(string.render_sample(), 0.0f);
    }
}

TEST(GuitarString, FreshNotesAfterClearRepeatTheirNoise) {
    GuitarString string(555, 48000.0f, 20.0f);
    string.excite(196.0f, 1.0f, 0.7f, 0.2f);
    const std::vector<float> first(string.loop_samples().begin(), string.loop_samples().end());
    // Without this call the second excitation would go on from the used noise state and add to the
    // sound still in the loop.
    string.clear();
    string.excite(196.0f, 1.0f, 0.7f, 0.2f);
    const std::vector<float> second(string.loop_samples().begin(), string.loop_samples().end());
    EXPECT_EQ(first, second);
}

TEST(GuitarString, ABlockRendersTheSameSamplesAsOneAtATimeUntilItFallsSilent) {
    // A short decay so that the string falls below the threshold within the
    // span; the block must stop on the same sample as the loop of single
    // samples, with the same state after.
    struct Case {
        std::string label;
        float decay;
        // Rendering goes on only while the energy is strictly above this value. The threshold of
        // 10 in the last case lies above the burst's energy, so not one sample is expected.
        float silence;
        std::size_t frames;
    };
    const std::vector<Case> cases{
        {"rings through the span", 2.5f, 1e-9f, 3000},
        {"falls silent within the span", 0.05f, 1e-6f, 48000},
        {"already silent", 2.5f, 10.0f, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuitarString one(7, 48000.0f, 20.0f);
        one.set_decay(c.decay);
        one.excite(196.0f, 0.8f, 0.7f, 0.2f);
        // The copy is made after the excitation, so both strings start from the same loop
        // contents, noise state and energy.
        GuitarString block = one;
        std::vector<float> expected;
        // The energy is tested before each sample, so the sample that brings it down to the
        // threshold is still kept.
        while (expected.size() < c.frames && one.energy() > c.silence) {
            expected.push_back(one.render_sample());
        }
        // The value −2 marks frames that the block must leave alone. The check after the loop
        // finds it in everything past the returned count.
        std::vector<float> out(c.frames, -2.0f);
        const std::size_t rendered = block.render_while_above(out, c.silence);
        ASSERT_EQ(rendered, expected.size());
        for (std::size_t k = 0; k < rendered; ++k) {
            // Comparing bit patterns also tells 0 from −0, which a float comparison would treat as
            // equal.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]),
                      std::bit_cast<std::uint32_t>(expected[k]))
                << "sample " << k;
        }
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(rendered), out.end(),
                                [](float s) { return s == -2.0f; }));
        EXPECT_EQ(block.write_index(), one.write_index());
        EXPECT_EQ(block.energy(), one.energy());
        // One more sample from each string depends on filter memory that the index and the energy
        // do not show.
        EXPECT_EQ(block.render_sample(), one.render_sample());
    }
}

} // namespace generation_guitar_string_test
} // namespace
