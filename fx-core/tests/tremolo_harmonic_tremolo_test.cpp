// The harmonic tremolo: its tempo-synced rate, the band and stereo phases,
// the lamp, pick protection, the mix and its lifecycle.
#include <fx_core/tremolo/harmonic_tremolo.hpp>

#include <fx_core/modulation/warped_lfo.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace tremolo_harmonic_tremolo_test {
namespace {

using fx_core::HarmonicTremolo;
using Values = std::array<double, 17>;

constexpr float rate = 48000.0F;

// The numbers are positions in the value array and must match the descriptors' order. Positions 11
// and 12 have no name here, so GainDb is given its 13 explicitly.
enum Slot : std::size_t {
    RateHz = 0,
    LowDepth = 1,
    HighDepth = 2,
    Mix = 3,
    Beats = 4,
    Shape = 5,
    Symmetry = 6,
    LampMs = 7,
    BandPhase = 8,
    StereoPhase = 9,
    Crossover = 10,
    GainDb = 13,
    Protection = 14,
    ThresholdDb = 15,
    ReleaseMs = 16,
};

// The descriptors' defaults, the division as beats (free).
constexpr Values defaults{3.2,  0.64,  0.76, 1.0, 0.0, 0.18, 0.5,   4.0, 180.0,
                          52.0, 630.0, 0.0,  0.0, 0.0, 0.35, -40.0, 95.0};

// Always starts from the defaults, so two calls do not add up: a slot missing from the changes has
// its default value in the result.
Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

// A plain full-depth tremolo: both bands together, no lamp, no protection.
const Values plain = with({{LowDepth, 1.0},
                           {HighDepth, 1.0},
                           {Shape, 0.0},
                           {LampMs, 0.0},
                           {BandPhase, 0.0},
                           {StereoPhase, 0.0},
                           {Protection, 0.0},
                           {RateHz, 2.0}});

TEST(HarmonicTremolo, DivisionsFollowTheTempoWithinItsLimits) {
    struct Case {
        double beats;
        double tempo;
        double hz;
    };
    // The rate is tempo / 60 / beats, with the tempo first held within 20 to 480 BPM. A quarter
    // beat at 120 BPM gives 2 / 0.25 = 8 Hz.
    const Case cases[] = {
        {1.0, 120.0, 2.0},           // "1/4" at 120 BPM
        {1.0, 10.0, 20.0 / 60.0},    // below 20 BPM counts as 20
        {1.0, 1000.0, 480.0 / 60.0}, // above 480 as 480
        {0.25, 120.0, 8.0},          // "1/16"
        {0.0, 120.0, 3.2},           // free: the rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        SCOPED_TRACE(c.tempo);
        HarmonicTremolo tremolo(with({{Beats, c.beats}}), rate);
        EXPECT_EQ(tremolo.rate_hz(c.tempo), c.hz);
        (void)tremolo.process_frame(0.0F, 0.0F, c.tempo);
        // The LFO advances on silent input too, and one frame from phase 0 moves it by hz / rate
        // cycles.
        EXPECT_NEAR(tremolo.phase(), c.hz / 48000.0, 1e-15);
    }
}

TEST(HarmonicTremolo, TheBandPhaseMovesTheBandsTogetherOrApart) {
    HarmonicTremolo together(with({{BandPhase, 0.0}, {LampMs, 0.0}}), rate);
    // A sine is needed here, because only a wave whose second half mirrors the first gives exact
    // opposites half a cycle apart. The other tremolo can keep the default shape, as equal phases
    // give equal values for any shape.
    HarmonicTremolo apart(with({{BandPhase, 180.0}, {LampMs, 0.0}, {Shape, 0.0}}), rate);
    // At 3.2 Hz a cycle is 15000 frames, which shares no factor with 37, so the checks fall on a
    // new point of the cycle each time.
    for (int n = 0; n < 48000; n += 37) {
        for (int k = 0; k < 37; ++k) {
            (void)together.process_frame(0.1F, 0.1F, 120.0);
            (void)apart.process_frame(0.1F, 0.1F, 120.0);
        }
        // The first two lamps are the left channel's bands and the last two the right's. With a
        // lamp time of 0 they show the waveform itself, without lag.
        const auto& t = together.lamps();
        const auto& a = apart.lamps();
        ASSERT_EQ(t[0], t[1]) << n;
        ASSERT_EQ(t[2], t[3]) << n;
        ASSERT_NEAR(a[0], -a[1], 1e-12) << n;
        ASSERT_NEAR(a[2], -a[3], 1e-12) << n;
    }
    // The right channel's bands run 52 degrees behind the left's.
    const auto v = together.lfo_values();
    // lfo_shape() takes its offset in cycles, so 52 degrees is passed as 52 / 360. Both calls read
    // the same phase because no frame is processed between them.
    EXPECT_EQ(v[2], together.lfo_shape(52.0 / 360.0));
}

TEST(HarmonicTremolo, WithoutALampTheGainsFollowTheWaveformExactly) {
    HarmonicTremolo tremolo(plain, rate);
    for (int n = 0; n < 24000; ++n) {
        // Read before the frame is processed, since process_frame() advances the phase and a later
        // reading would belong to the next frame.
        const double w = tremolo.lfo_shape(0.0);
        const float x = 0.5F * std::sin(0.05F * static_cast<float>(n));
        const auto out = tremolo.process_frame(x, x, 120.0);
        ASSERT_EQ(tremolo.lamps()[0], w) << n;
        // The two bands sum to the input, both at (1 + w) / 2.
        ASSERT_NEAR(out[0], x * (1.0 + w) / 2.0, 1e-6) << n;
    }
    // A lamp lags and rises faster than it falls: over a 5 Hz cycle it
    // misses both extremes, the trough (reached falling) by more.
    HarmonicTremolo lamp(with({{LampMs, 20.0}, {Shape, 0.0}, {RateHz, 5.0}}), rate);
    // Each extreme starts at the opposite end of the range, so the first lamp value measured
    // replaces it.
    double highest = -1.0;
    double lowest = 1.0;
    for (int n = 0; n < 48000; ++n) {
        (void)lamp.process_frame(0.0F, 0.0F, 120.0);
        // The first half second lets the lamp settle into its cycle. The 24000 frames left span
        // two and a half cycles of 9600 frames, so both extremes are met.
        if (n >= 24000) {
            highest = std::max(highest, lamp.lamps()[0]);
            lowest = std::min(lowest, lamp.lamps()[0]);
        }
    }
    EXPECT_LT(highest, 0.999);
    EXPECT_GT(lowest, -0.999);
    // lowest + 1 is how far the trough is missed and 1 - highest how far the peak is. The slower
    // fall must make the first at least one and a half times the second.
    EXPECT_GT(lowest + 1.0, 1.5 * (1.0 - highest));
    EXPECT_EQ(HarmonicTremolo::lamp_coefficients(0.0, rate), (HarmonicTremolo::LampCoefficients{}));
    const auto coefficients = HarmonicTremolo::lamp_coefficients(4.0, rate);
    // The expected value is worked out in float and only then widened, because the comparison is
    // exact. For 4 ms at 48 kHz it is about 0.0052 per frame.
    EXPECT_EQ(coefficients.rise, static_cast<double>(1.0F - std::exp(-1000.0F / (4.0F * rate))));
    EXPECT_LT(coefficients.fall, coefficients.rise);
}

TEST(HarmonicTremolo, APickAttackEasesTheDepthThenRecovers) {
    HarmonicTremolo tremolo(with({{Protection, 1.0}}), rate);
    // 0.001 is -60 dB, below the default threshold of -40 dB, so the protection has to stay at
    // exactly 0.
    for (int n = 0; n < 4800; ++n) {
        (void)tremolo.process_frame(0.001F, 0.001F, 120.0);
    }
    EXPECT_EQ(tremolo.duck(), 0.0);
    (void)tremolo.process_frame(0.9F, -0.9F, 120.0);
    const double hit = tremolo.duck();
    // A single loud frame has to raise the protection almost fully, with no gradual onset. Its
    // channels have opposite signs, so a detector that summed them would miss it.
    EXPECT_GT(hit, 0.9);
    // Released over release_ms: after 95 ms roughly 1/e remains.
    for (int n = 0; n < 4560; ++n) {
        (void)tremolo.process_frame(0.0F, 0.0F, 120.0);
    }
    // The remaining share should be near 0.37 after 95 ms, which is 4560 frames; the bounds of 0.2
    // and 0.5 leave room around it.
    EXPECT_LT(tremolo.duck(), 0.5 * hit);
    EXPECT_GT(tremolo.duck(), 0.2 * hit);
}

TEST(HarmonicTremolo, MixZeroIsExactAndNothingAllocates) {
    // The 6 dB gain is set on purpose: with the mix at 0 it must not reach the output.
    HarmonicTremolo tremolo(with({{Mix, 0.0}, {GainDb, 6.0}}), rate);
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            const float x = std::sin(0.01F * static_cast<float>(n));
            const auto out = tremolo.process_frame(x, -0.5F * x, 120.0);
            ASSERT_EQ(out[0], x);
            ASSERT_EQ(out[1], -0.5F * x);
        }
        // A parameter change and a reset are counted too, so both can be used between frames
        // without allocating.
        tremolo.set_parameters(plain);
        (void)tremolo.process_frame(0.3F, 0.3F, 120.0);
        tremolo.reset();
    });
    EXPECT_EQ(allocations, 0U);
}

TEST(HarmonicTremolo, SilenceIsTheCrossoverAtRest) {
    HarmonicTremolo tremolo(defaults, rate);
    EXPECT_TRUE(tremolo.is_silent());
    for (int n = 0; n < 960; ++n) {
        (void)tremolo.process_frame(std::sin(0.02F * static_cast<float>(n)), 0.2F, 120.0);
    }
    EXPECT_FALSE(tremolo.is_silent());
    int frames = 0;
    // Ten seconds of frames are the limit, so a crossover that never came to rest fails the check
    // below and does not hang the test. The LFO runs on throughout, which shows that its phase
    // does not count as sound.
    while (!tremolo.is_silent() && frames < 480000) {
        (void)tremolo.process_frame(0.0F, 0.0F, 120.0);
        ++frames;
    }
    EXPECT_TRUE(tremolo.is_silent());
    // Reset returns the phase and the lamps to 0 and keeps the values.
    (void)tremolo.process_frame(0.5F, 0.5F, 120.0);
    tremolo.reset();
    EXPECT_TRUE(tremolo.is_silent());
    EXPECT_EQ(tremolo.phase(), 0.0);
    EXPECT_EQ(tremolo.lamps(), (HarmonicTremolo::Bands{}));
    EXPECT_EQ(tremolo.duck(), 0.0);
    // The free rate is still 3.2 Hz, so the reset cleared the running state without touching the
    // parameters.
    EXPECT_EQ(tremolo.rate_hz(120.0), 3.2);
}

TEST(HarmonicTremolo, TheCrossoverIsTheTangentOnePole) {
    HarmonicTremolo tremolo(with({{Crossover, 1000.0}}), rate);
    // t is the tangent of pi f / rate, and t / (1 + t) gives about 0.0615 for 1000 Hz at 48 kHz.
    const double t = std::tan(std::numbers::pi * 1000.0 / 48000.0);
    EXPECT_EQ(tremolo.crossover_coefficient(), t / (1.0 + t));
    // Unchanged values change nothing; a new crossover takes effect.
    tremolo.set_parameters(with({{Crossover, 1000.0}}));
    EXPECT_EQ(tremolo.crossover_coefficient(), t / (1.0 + t));
    tremolo.set_parameters(with({{Crossover, 200.0}}));
    // t / (1 + t) grows with frequency, so going down to 200 Hz must lower the coefficient, to
    // about 0.013.
    EXPECT_LT(tremolo.crossover_coefficient(), t / (1.0 + t));
}

} // namespace
} // namespace tremolo_harmonic_tremolo_test
