// The stereo phaser: its stage-count crossfade, tempo-synced LFO, stereo
// phase, mix, trimmed wet path, stage frequency limits and lifecycle.
#include <fx_core/spatial/phaser/stereo_phaser.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace spatial_stereo_phaser_test {
namespace {

using fx_core::StereoPhaser;
using Values = std::array<double, 16>;

constexpr float rate = 48000.0F;

// The enumerators are unscoped and convert to std::size_t, so a test can name an array position
// directly. The explicit numbers keep the later slots right across positions 11 and 15, which have
// no name here.
enum Slot : std::size_t {
    RateHz = 0,
    Depth = 1,
    Feedback = 2,
    Mix = 3,
    Stages = 4,
    Frequency = 5,
    Shape = 6,
    CycleBeats = 7,
    Spread = 8,
    StereoPhase = 9,
    StereoOffset = 10,
    LowCutHz = 12,
    GainDb = 13,
    EnvelopeBlend = 14,
};

// The descriptors' defaults.
constexpr Values defaults{0.45, 0.65, 0.35, 0.5,    1.0, 870.0, 0.18, 0.0,
                          0.45, 78.0, 0.0,  6400.0, 0.0, 0.0,   0.0,  165.0};

// Each call starts again from the defaults, not from the values a phaser already holds, so a slot
// left out of the changes goes back to its default when the result is passed to set_parameters().
Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

// One low and one higher tone, with a peak of at most 0.5. The argument is a frame number, so a
// shifted n gives a second channel that differs from the first.
float signal(int n) {
    const double t = static_cast<double>(n) / rate;
    return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                              0.2 * std::sin(2.0 * std::numbers::pi * 1700.0 * t));
}

// The frequency of a stage with coefficient k = (t - 1) / (t + 1).
double stage_hz(double k) {
    // Solving k = (t - 1) / (t + 1) for t gives (1 + k) / (1 - k), and t = tan(pi f / rate) then
    // gives f. For example, k = 0 means t = 1, whose arctangent is pi / 4, so f is a quarter of
    // the rate, 12000 Hz. k must stay below 1.
    return std::atan((1.0 + k) / (1.0 - k)) * rate / std::numbers::pi;
}

TEST(StereoPhaser, TheMultipliersSpanTheSpread) {
    const auto m = StereoPhaser::stage_multipliers(2.0);
    // The spread is in octaves and centred on 1: a spread of 2 runs from 2^-1 to 2^1. The two
    // extremes belong to the first two stages, so a tap behind them already covers the whole
    // spread.
    EXPECT_EQ(m[0], 0.5);
    EXPECT_EQ(m[1], 2.0);
    EXPECT_EQ(m[10], std::exp2(-0.5));
    for (const double k : m) {
        EXPECT_GE(k, 0.5);
        EXPECT_LE(k, 2.0);
    }
    for (const double k : StereoPhaser::stage_multipliers(0.0)) {
        EXPECT_EQ(k, 1.0);
    }
}

TEST(StereoPhaser, AChangedStageCountCrossfadesItsTaps) {
    StereoPhaser phaser(defaults, rate);
    // The Stages value is an index into the four weights, and its default of 1 selects the second.
    // Construction starts fully on the selected tap, without a fade.
    EXPECT_EQ(phaser.weights(), (fx_core::PhaserWeights{0.0, 1.0, 0.0, 0.0}));
    phaser.set_parameters(with({{Stages, 3.0}}));
    // 3.5 ms is 168 frames: by then the 12-stage tap has risen to about
    // 1 - 1/e, and the two share the blend on the way.
    for (int n = 0; n < 168; ++n) {
        (void)phaser.process_frame(signal(n), signal(n), 120.0);
    }
    // 168 frames are one time constant, so the new tap stands near 0.632 and the old one near
    // 0.368. The taps that take no part must stay at exactly 0.
    EXPECT_NEAR(phaser.weights()[3], 1.0 - std::exp(-1.0), 2e-3);
    EXPECT_NEAR(phaser.weights()[1], std::exp(-1.0), 2e-3);
    EXPECT_EQ(phaser.weights()[0], 0.0);
    for (int n = 0; n < 4800; ++n) {
        (void)phaser.process_frame(signal(n), signal(n), 120.0);
    }
    // About 30 time constants have passed, after which a pure exponential would still be some
    // 1e-13 short. The exact comparison therefore requires the weights to land on their targets.
    EXPECT_EQ(phaser.weights(), (fx_core::PhaserWeights{0.0, 0.0, 0.0, 1.0}));
}

TEST(StereoPhaser, TheCycleInBeatsFollowsTheTempoUpTo40Hz) {
    struct Case {
        double beats;
        double tempo;
        double hz;
    };
    // The rate is tempo / 60 / beats, with limits on both the beats and the result. 0.125 beats at
    // 480 BPM would be 64 Hz and is held at 40. 0.01 beats counts as 0.125, giving 2 / 0.125 = 16
    // Hz and not the 40 Hz ceiling. 0 beats means the free rate of 0.45 Hz.
    const Case cases[] = {
        {1.0, 120.0, 2.0}, {0.125, 480.0, 40.0}, {0.01, 120.0, 16.0}, {0.0, 120.0, 0.45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        StereoPhaser phaser(with({{CycleBeats, c.beats}}), rate);
        EXPECT_EQ(phaser.rate_hz(c.tempo), c.hz);
        (void)phaser.process_frame(0.0F, 0.0F, c.tempo);
        // The phase counts cycles from 0, so a single frame leaves it at exactly one step of hz /
        // rate.
        EXPECT_NEAR(phaser.phase(), c.hz / 48000.0, 1e-15);
    }
}

TEST(StereoPhaser, TheStereoPhaseSetsTheChannelsApart) {
    // In phase, identical input gives identical channels.
    StereoPhaser same(with({{StereoPhase, 0.0}}), rate);
    for (int n = 0; n < 9600; ++n) {
        const auto out = same.process_frame(signal(n), signal(n), 120.0);
        ASSERT_EQ(out[0], out[1]) << n;
    }
    // Half a cycle apart with a sine LFO the sweeps mirror each other about
    // the centre: once a ramp has run its period, the two channels' stage
    // frequencies multiply to its square.
    StereoPhaser apart(with({{StereoPhase, 180.0}, {Shape, 0.0}, {Spread, 0.0}}), rate);
    for (int n = 0; n < 4800; ++n) {
        (void)apart.process_frame(0.0F, 0.0F, 120.0);
        // Coefficients ramp between control points 12 frames apart, and the mirror relation holds
        // only where a ramp has arrived, on the last frame of each period. In between, the product
        // of the two interpolated values would drift off.
        if (n % 12 == 11) {
            const double product = stage_hz(apart.chain(0).stages[0].coefficient) *
                                   stage_hz(apart.chain(1).stages[0].coefficient);
            // With no spread the stages sit on the 870 Hz centre. Opposite sweeps multiply it by
            // some factor in one channel and divide by it in the other, so the factor cancels in
            // the product.
            ASSERT_NEAR(product / (870.0 * 870.0), 1.0, 1e-7) << n;
        }
    }
}

TEST(StereoPhaser, MixZeroIsExactAndFullMixIsTheTrimmedWetAlone) {
    StereoPhaser dry(with({{Mix, 0.0}, {LowCutHz, 120.0}}), rate);
    for (int n = 0; n < 4800; ++n) {
        const float x = signal(n);
        const auto out = dry.process_frame(x, -x, 120.0);
        ASSERT_EQ(out[0], x);
        ASSERT_EQ(out[1], -x);
    }
    // With the mix at 1 and no bass protection the dry signal is gone: a
    // 6 dB trim scales the whole output, whose path the trim never enters.
    StereoPhaser unity(with({{Mix, 1.0}}), rate);
    StereoPhaser trimmed(with({{Mix, 1.0}, {GainDb, 6.0}}), rate);
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995.
    const double gain = std::pow(10.0, 0.3);
    for (int n = 0; n < 4800; ++n) {
        const float x = signal(n);
        // Both phasers must get the same frames in step, since their sweeps and feedback depend on
        // how many frames they have processed.
        const float a = unity.process_frame(x, x, 120.0)[0];
        const float b = trimmed.process_frame(x, x, 120.0)[0];
        ASSERT_NEAR(b, a * gain, 1e-6) << n;
    }
}

TEST(StereoPhaser, StageFrequenciesStayWithinTheirLimits) {
    struct Case {
        const char* name;
        Values values;
    };
    const Case cases[] = {
        {"swept high",
         with({{Frequency, 6000.0}, {Depth, 1.0}, {Spread, 3.0}, {StereoOffset, 12.0}})},
        {"swept low",
         with({{Frequency, 80.0}, {Depth, 1.0}, {Spread, 3.0}, {StereoOffset, -12.0}})},
        {"steered by the envelope", with({{EnvelopeBlend, -1.0}, {Depth, 1.0}, {Spread, 3.0}})},
    };
    // The limits are 25 Hz and 0.45 of the rate, 21600 Hz, put through k = (t - 1) / (t + 1). That
    // mapping rises with frequency, so the lowest frequency gives the lowest coefficient, about
    // -0.997, and the highest gives about 0.727.
    const double lowest = (std::tan(std::numbers::pi * 25.0 / 48000.0) - 1.0) /
                          (std::tan(std::numbers::pi * 25.0 / 48000.0) + 1.0);
    const double highest =
        (std::tan(std::numbers::pi * 0.45) - 1.0) / (std::tan(std::numbers::pi * 0.45) + 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StereoPhaser phaser(c.values, rate);
        // 96000 frames are two seconds, or 0.9 of a cycle at the default 0.45 Hz. The check runs
        // on each frame, so the ramps between control points are covered as well as their ends.
        for (int n = 0; n < 96000; ++n) {
            (void)phaser.process_frame(signal(n), signal(n), 120.0);
            for (std::size_t channel = 0; channel < 2; ++channel) {
                for (const auto& stage : phaser.chain(channel).stages) {
                    ASSERT_GE(stage.coefficient, lowest - 1e-12);
                    ASSERT_LE(stage.coefficient, highest + 1e-12);
                }
            }
        }
    }
}

TEST(StereoPhaser, SilenceAfterAudioIsReachedAndNothingAllocates) {
    StereoPhaser phaser(with({{Feedback, 0.88}, {LowCutHz, 200.0}, {Mix, 1.0}}), rate);
    EXPECT_TRUE(phaser.is_silent());
    EXPECT_EQ(phaser.control_period(), 12U);
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            if (n == 2400) {
                // Built from the defaults, this also takes the feedback from 0.88 back to 0.35 and
                // the mix from 1 to 0.5, so a wide set of changes falls inside the counted region.
                phaser.set_parameters(with({{Stages, 0.0}, {LowCutHz, 0.0}, {CycleBeats, 2.0}}));
            }
            (void)phaser.process_frame(signal(n), signal(n + 7), 120.0);
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_FALSE(phaser.is_silent());
    int frames = 0;
    // The limit of one minute makes a tail that never dies fail the check below instead of looping
    // forever.
    while (!phaser.is_silent() && frames < 48000 * 60) {
        (void)phaser.process_frame(0.0F, 0.0F, 120.0);
        ++frames;
    }
    EXPECT_TRUE(phaser.is_silent());
    // Reset zeroes the chains and puts the weights on the selected count.
    (void)phaser.process_frame(0.4F, 0.4F, 120.0);
    phaser.reset();
    EXPECT_TRUE(phaser.is_silent());
    EXPECT_EQ(phaser.phase(), 0.0);
    // The last parameters set chose stage index 0, so the weight belongs on the first tap and not
    // on the default second one.
    EXPECT_EQ(phaser.weights(), (fx_core::PhaserWeights{1.0, 0.0, 0.0, 0.0}));
    // The period is a quarter of a millisecond in whole frames: 12 at 48 kHz, and 11.025 rounded
    // to 11 at 44.1 kHz.
    EXPECT_EQ(StereoPhaser(defaults, 44100.0F).control_period(), 11U);
}

} // namespace
} // namespace spatial_stereo_phaser_test
