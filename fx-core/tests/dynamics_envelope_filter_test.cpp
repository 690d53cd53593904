// The envelope filter: its sweep (span, direction and its glide, bounds),
// the morph's three responses, mix, listen, and silence.
#include <fx_core/dynamics/envelope/envelope_filter.hpp>

#include <fx_core/tone/tone_filter_pair.hpp>

#include "tone_measure.hpp"
#include "value_overrides.hpp"
#include "white_noise.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dynamics_envelope_filter_test {
namespace {

using fx_core::EnvelopeFilter;
using fx_core::testing::tone_amplitude;
using fx_core::testing::tone_at;
using Values = std::array<double, EnvelopeFilter::parameter_count>;
using S = EnvelopeFilter::Slot;

constexpr float rate = 48000.0F;

// Some of these numbers reappear as literals further down and must change with them: 0.84 and
// 145.0 in the is_silent calls, 45 and 3600 Hz in the listening test, and 3.2, 160 and 16 in the
// coefficient test.
constexpr Values defaults{115.0, 3.75,  1.9, 0.84, -0.3, 0.0,    145.0, -1.0, -24.0,
                          3.2,   160.0, 0.6, 1.0,  45.0, 3600.0, 0.26,  16.0, 0.0};

Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

// The left cutoff after `frames` of a 200 Hz tone at `amplitude`.
float cutoff_after(EnvelopeFilter& filter, double amplitude, int frames) {
    // The filter keeps its state between calls while the tone restarts at n = 0. A 200 Hz tone has
    // 240 frames per period here, so 9600 frames are 40 whole periods and the next call carries on
    // in phase.
    for (int n = 0; n < frames; ++n) {
        const auto x = static_cast<float>(tone_at(n, 200.0, amplitude));
        (void)filter.process_frame(x, x);
    }
    return filter.cutoffs()[0];
}

TEST(EnvelopeFilter, ASpanOfZeroHoldsTheBaseCutoff) {
    EnvelopeFilter filter(with({{S::Span, 0.0}, {S::Frequency, 300.0}}), rate);
    fx_core::testing::WhiteNoise noise;
    // Noise for the first half and silence for the second make the detector both rise and fall.
    // With no span neither may move the cutoff, not even by a rounding step, hence the exact
    // comparison. The right channel gets half the level, so the two are driven differently.
    for (int n = 0; n < 9600; ++n) {
        const float x = n < 4800 ? noise.next() : 0.0F;
        (void)filter.process_frame(x, 0.5F * x);
        ASSERT_EQ(filter.cutoffs()[0], 300.0F) << n;
        ASSERT_EQ(filter.cutoffs()[1], 300.0F) << n;
    }
}

TEST(EnvelopeFilter, LevelSweepsTheCutoffUpOrDown) {
    struct Case {
        double direction;
        bool louder_is_higher;
    };
    for (const Case c : {Case{0.0, true}, Case{1.0, false}}) {
        SCOPED_TRACE(c.direction);
        // Two filters, so that the envelope of one level cannot carry over into the measurement of
        // the other.
        EnvelopeFilter quiet(with({{S::Direction, c.direction}}), rate);
        EnvelopeFilter loud(with({{S::Direction, c.direction}}), rate);
        const float soft = cutoff_after(quiet, 0.001, 9600);
        const float strong = cutoff_after(loud, 0.7, 9600);
        // The pair of checks asks for more than an octave in the stated direction. For direction
        // 0, strong > 2 x soft must hold and soft > 2 x strong must not; for direction 1 the two
        // swap. A cutoff that hardly moved would fail in either case.
        EXPECT_EQ(strong > soft * 2.0F, c.louder_is_higher);
        EXPECT_EQ(soft > strong * 2.0F, !c.louder_is_higher);
    }
}

TEST(EnvelopeFilter, SwitchingDirectionGlidesOverAboutFiveMilliseconds) {
    EnvelopeFilter filter(defaults, rate);
    const float up = cutoff_after(filter, 0.7, 9600);
    // Changing the parameters must leave the envelope and the glide running; a jump here would be
    // heard as a click. The next frame covers only about 1/240 of the glide.
    filter.set_parameters(with({{S::Direction, 1.0}}));
    const float first = cutoff_after(filter, 0.7, 1);
    // One frame moves the cutoff only a little of the way.
    EXPECT_GT(first, 0.9F * up);
    (void)cutoff_after(filter, 0.7, 239);
    // The 1 + 239 frames since the switch are 240, or 5 ms at 48 kHz. A one-pole glide with that
    // time constant has then covered 1 - 1/e = 0.632 of the way from 0 to 1. The 4800 frames that
    // follow are 20 more time constants, which leaves far less than 1e-6.
    EXPECT_NEAR(filter.direction().current(), 1.0 - std::exp(-1.0), 0.01);
    (void)cutoff_after(filter, 0.7, 4800);
    EXPECT_NEAR(filter.direction().current(), 1.0, 1e-6);
    EXPECT_LT(filter.cutoffs()[0], 0.5F * up);
}

TEST(EnvelopeFilter, CutoffsStayWithinTwentyHertzAndNineTenthsOfNyquist) {
    struct Case {
        float rate;
        double frequency;
        double span;
        double direction;
    };
    // The ceiling is 0.45 of the rate: 3600 Hz at 8 kHz, 19845 Hz at 44.1 kHz. From 1800 Hz at 8
    // kHz one doubling already reaches it, and from 45 Hz a downward sweep meets the 20 Hz floor
    // after a factor of 2.25. The low threshold lets the noise drive the sweep hard.
    const Case cases[] = {
        {8000.0F, 1800.0, 5.0, 0.0},
        {8000.0F, 1800.0, 5.0, 1.0},
        {48000.0F, 45.0, 5.0, 1.0},
        {44100.0F, 1800.0, 5.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EnvelopeFilter filter(with({{S::Frequency, c.frequency},
                                    {S::Span, c.span},
                                    {S::Direction, c.direction},
                                    {S::ThresholdDb, -54.0}}),
                              c.rate);
        EXPECT_LE(filter.highest_cutoff(), 0.45 * c.rate);
        fx_core::testing::WhiteNoise noise;
        for (int n = 0; n < 8000; ++n) {
            const float x = n < 4000 ? noise.next() : 0.0F;
            (void)filter.process_frame(x, x);
            for (const float cutoff : filter.cutoffs()) {
                ASSERT_GE(cutoff, 20.0F);
                // The limit is rounded to binary32 first, because a cutoff held exactly at the
                // ceiling may round to just above the binary64 product.
                ASSERT_LE(cutoff, static_cast<float>(0.45 * c.rate));
            }
        }
    }
}

TEST(EnvelopeFilter, TheMorphGivesLowBandAndHighPass) {
    // A fixed cutoff of 1 kHz, Q 1/sqrt 2, all wet, no protection.
    const auto response = [](double morph, double hz) {
        // Each response gets a new filter, so no earlier tone rings into it. The zero span keeps
        // the test tone's own level from moving the cutoff.
        EnvelopeFilter filter(with({{S::Span, 0.0},
                                    {S::Frequency, 1000.0},
                                    {S::Q, 0.7071067811865476},
                                    {S::Mix, 1.0},
                                    {S::Morph, morph},
                                    {S::BodyHz, 0.0},
                                    {S::GainDb, 0.0}}),
                              rate);
        std::vector<double> out;
        for (int n = 0; n < 9600; ++n) {
            const auto x = static_cast<float>(tone_at(n, hz, 0.1));
            const auto y = filter.process_frame(x, x);
            // The first half is left out as settling time. The 4800 frames kept hold whole periods
            // of each tone, 10 of them at 100 Hz, so the amplitude is not skewed by a cut-off
            // period.
            if (n >= 4800) {
                out.push_back(y[0]);
            }
        }
        return tone_amplitude(out, hz) / 0.1;
    };
    // Each response as a gain and how close it must come: the pass bands
    // near 1, the stop bands low, the band-pass unity at the cutoff and the
    // two others -3 dB there.
    struct Gain {
        double value;
        double tolerance;
    };
    struct Case {
        double morph;
        Gain at_100;
        Gain at_1000;
        Gain at_10000;
    };
    // At the cutoff the low-pass and high-pass gains equal Q, 0.7071. A decade away their stop
    // bands fall with the square, to about 0.01, but the band-pass falls only in proportion: 1 /
    // sqrt(1 + 0.5 x 9.9 x 9.9) is about 0.14, which is why its tolerance is 0.05.
    const Case cases[] = {
        {-1.0, {1.0, 0.02}, {0.7071, 0.002}, {0.0, 0.03}},
        {0.0, {0.1, 0.05}, {1.0, 0.002}, {0.1, 0.05}},
        {1.0, {0.0, 0.03}, {0.7071, 0.002}, {1.0, 0.02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.morph);
        EXPECT_NEAR(response(c.morph, 100.0), c.at_100.value, c.at_100.tolerance);
        EXPECT_NEAR(response(c.morph, 1000.0), c.at_1000.value, c.at_1000.tolerance);
        EXPECT_NEAR(response(c.morph, 10000.0), c.at_10000.value, c.at_10000.tolerance);
    }
}

TEST(EnvelopeFilter, NoMixAndNoListenReturnTheInput) {
    EnvelopeFilter filter(with({{S::Mix, 0.0}, {S::Listen, 0.0}}), rate);
    fx_core::testing::WhiteNoise noise;
    for (int n = 0; n < 4800; ++n) {
        const float l = noise.next();
        const float r = noise.next();
        const auto out = filter.process_frame(l, r);
        ASSERT_EQ(out[0], l);
        ASSERT_EQ(out[1], r);
    }
    // The wet path is out of use, so the node is silent while it runs.
    EXPECT_TRUE(filter.is_silent(0.0, 0.0, 145.0));
}

TEST(EnvelopeFilter, ListeningGivesTheSidechain) {
    EnvelopeFilter filter(with({{S::Listen, 1.0}}), rate);
    // The sidechain: the input through a 45 Hz low cut and a 3600 Hz high
    // cut.
    fx_core::ToneFilterPair pair(rate);
    pair.set_cutoffs(false, 45.0, 3600.0);
    fx_core::testing::WhiteNoise noise;
    double largest = 0.0;
    for (int n = 0; n < 4800; ++n) {
        const float l = noise.next();
        const float r = 0.25F * l;
        // The reference runs the same two stages in binary64, low cut first. The right channel is
        // a quarter of the left, so swapped or summed channels would not match.
        std::array<double, 2> side{l, r};
        pair.process_stage(fx_core::ToneStage::LowCut, side, true);
        pair.process_stage(fx_core::ToneStage::HighCut, side, false);
        const auto out = filter.process_frame(l, r);
        ASSERT_NEAR(out[0], side[0], 1e-6);
        ASSERT_NEAR(out[1], side[1], 1e-6);
        // Tracks how far the filters move the signal. If they passed the noise unchanged, the
        // comparison above would also succeed for a node that merely returned its input.
        largest = std::max(largest, std::fabs(side[0] - l));
    }
    // The sidechain is not the input.
    EXPECT_GT(largest, 0.1);
}

TEST(EnvelopeFilter, SilenceFollowsThePathsInUse) {
    EnvelopeFilter filter(defaults, rate);
    EXPECT_TRUE(filter.is_silent(0.84, 0.0, 145.0));
    fx_core::testing::WhiteNoise noise;
    for (int n = 0; n < 4800; ++n) {
        const float x = noise.next();
        (void)filter.process_frame(x, x);
    }
    EXPECT_FALSE(filter.is_silent(0.84, 0.0, 145.0));
    // The tail ends in exact zeros.
    int frames = 0;
    // The bound of 480000 frames, 10 s, keeps a tail that never ends from hanging the test; the
    // check after the loop then reports it.
    while (!filter.is_silent(0.84, 0.0, 145.0) && frames < 480000) {
        (void)filter.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(filter.is_silent(0.84, 0.0, 145.0));
    for (int n = 0; n < 480; ++n) {
        const float x = noise.next();
        (void)filter.process_frame(x, x);
    }
    filter.reset();
    EXPECT_TRUE(filter.is_silent(0.84, 0.0, 145.0));
    // After a reset the cutoff reads 0, below the 20 Hz floor that holds while frames run, so 0
    // here means that no frame has set it yet.
    EXPECT_EQ(filter.cutoffs()[0], 0.0F);
    EXPECT_EQ(filter.detector(0).envelope, 0.0);
}

TEST(EnvelopeFilter, ListenOnlyWaitsForTheSidechainAlone) {
    // Listen is set in the filter and passed to is_silent as its second argument as well; the mix
    // of 0.84 passed beside it must not make the node wait for the wet path.
    EnvelopeFilter filter(with({{S::Listen, 1.0}}), rate);
    fx_core::testing::WhiteNoise noise;
    for (int n = 0; n < 4800; ++n) {
        const float x = noise.next();
        (void)filter.process_frame(x, x);
    }
    // Listening alone, only the sidechain filters decide.
    EXPECT_FALSE(filter.is_silent(0.84, 1.0, 145.0));
    int frames = 0;
    while (!filter.is_silent(0.84, 1.0, 145.0) && frames < 480000) {
        (void)filter.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(filter.is_silent(0.84, 1.0, 145.0));
}

TEST(EnvelopeFilter, DetectorCoefficientsAreBinary32TimeConstants) {
    const auto c = EnvelopeFilter::detector_coefficients(3.2, 160.0, 16.0, rate);
    // Exact equality needs the same binary32 operations in the same order as the code under test.
    // For 3.2 ms the exponent is -1 / 153.6, since 3.2 ms is 153.6 frames, and the coefficient is
    // about 0.0065.
    EXPECT_EQ(c.attack, 1.0F - std::exp(-1000.0F / (3.2F * rate)));
    EXPECT_EQ(c.release, 1.0F - std::exp(-1000.0F / (160.0F * rate)));
    EXPECT_EQ(c.rms, 1.0F - std::exp(-1000.0F / (16.0F * rate)));
}

} // namespace
} // namespace dynamics_envelope_filter_test
