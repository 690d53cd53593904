// The octave synth: its pitch detector, the lock, the three voices and
// their wave, the glide, and silence.
#include <fx_core/pitch/octave/octave_synth.hpp>

#include "tone_measure.hpp"
#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace pitch_octave_synth_test {
namespace {

using fx_core::OctaveSynth;
using fx_core::PitchDetector;
using fx_core::PitchOutcome;
using fx_core::PitchResult;
using fx_core::testing::tone_amplitude;
using fx_core::testing::tone_at;
using Values = std::array<double, OctaveSynth::parameter_count>;
using S = OctaveSynth::Slot;

constexpr float rate = 48000.0F;

constexpr Values defaults{1.0,  0.55,  0.2,  0.0,   0.28, 0.38,  18.0, 2400.0,
                          27.0, 350.0, 0.88, -48.0, 8.0,  100.0, 14.0};

Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

// Whether the synth at its defaults accepts `result` for a tone at
// `level` (the follower's level of a steady sine is its amplitude).
bool accepted(const PitchResult& result, const Values& v, double level) {
    return result.outcome == PitchOutcome::Found && result.clarity >= v[S::Confidence] &&
           result.frequency <= v[S::TrackingHighHz] &&
           result.frequency >=
               std::min(v[S::TrackingLowHz], v[S::TrackingHighHz] / 1.059463094359) &&
           level >= std::pow(10.0, v[S::FloorDb] / 20.0);
}

TEST(PitchDetector, ItsWindowFollowsTheRate) {
    struct Case {
        float rate;
        std::uint32_t decimation;
        double cutoff;
        std::uint32_t window;
        std::uint32_t hop;
        std::uint32_t lag;
    };
    const Case cases[] = {
        {48000.0F, 16, 840.0, 108, 11, 138},
        {44100.0F, 14, 882.0, 113, 11, 145},
        {8000.0F, 2, 920.0, 144, 14, 183},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const PitchDetector detector(c.rate);
        EXPECT_EQ(detector.decimation(), c.decimation);
        EXPECT_DOUBLE_EQ(detector.lowpass_cutoff(), c.cutoff);
        EXPECT_EQ(detector.window(), c.window);
        EXPECT_EQ(detector.hop(), c.hop);
        EXPECT_EQ(detector.largest_lag(), c.lag);
    }
}

TEST(PitchDetector, FindsASteadyToneAndAnalysesOncePerHop) {
    PitchDetector detector(rate);
    std::vector<int> analysed;
    PitchResult last;
    for (int n = 0; n < 24000; ++n) {
        const double x = tone_at(n, 110.0, 0.5);
        const PitchResult result = detector.push(x, x, 350.0);
        if (result.outcome != PitchOutcome::NoAnalysis) {
            analysed.push_back(n);
            last = result;
        }
    }
    // The first decimated pair is analysed, then every 11th.
    ASSERT_GE(analysed.size(), 2U);
    EXPECT_EQ(analysed[0], 15);
    EXPECT_EQ(analysed[1] - analysed[0], 16 * 11);
    EXPECT_EQ(last.outcome, PitchOutcome::Found);
    EXPECT_NEAR(last.frequency, 110.0, 0.2);
    EXPECT_GT(last.clarity, 0.98);
    // After a reset the next decimated pair is analysed again and finds
    // nothing in an empty window.
    detector.reset();
    EXPECT_EQ(detector.filled(), 0U);
    for (int n = 0; n < 15; ++n) {
        EXPECT_EQ(detector.push(0.5, 0.5, 350.0).outcome, PitchOutcome::NoAnalysis);
    }
    EXPECT_EQ(detector.push(0.5, 0.5, 350.0).outcome, PitchOutcome::NothingFound);
}

TEST(PitchDetector, APitchAboveTheRangeIsReportedNotItsSubharmonic) {
    PitchDetector detector(rate);
    PitchResult last;
    for (int n = 0; n < 24000; ++n) {
        const double x = tone_at(n, 500.0, 0.5);
        const PitchResult result = detector.push(x, x, 350.0);
        if (result.outcome != PitchOutcome::NoAnalysis) {
            last = result;
        }
    }
    EXPECT_EQ(last.outcome, PitchOutcome::Found);
    EXPECT_NEAR(last.frequency, 500.0, 2.0);
}

TEST(OctaveVoices, TheWaveAddsColouredOddHarmonics) {
    struct Case {
        double phase;
        double frequency;
        double colour;
        double expected;
    };
    const double q = 0.1;
    const double s = std::sin(2.0 * std::numbers::pi * q);
    const double s3 = std::sin(6.0 * std::numbers::pi * q);
    const double s5 = std::sin(10.0 * std::numbers::pi * q);
    const Case cases[] = {
        {q, 110.0, 0.0, s},
        {q, 110.0, 1.0, s + 0.25 * s3 + 0.1 * s5},
        {q + 3.0, 110.0, 0.5, s + 0.5 * (0.25 * s3 + 0.1 * s5)},
        // Near Nyquist the fifth fades out: 5 f / sr at or above 0.46 leaves
        // only the third.
        {q, 4416.0, 1.0, s + 0.25 * s3},
        // Halfway through the fade.
        {q, 4128.0, 1.0, s + 0.25 * s3 + 0.05 * s5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_NEAR(OctaveSynth::voice_wave(c.phase, c.frequency, rate, c.colour), c.expected,
                    2e-5);
    }
}

// Cases where nothing may lock: the output is the input times the dry level.
TEST(OctaveSynth, WithoutALockTheOutputIsTheDryInput) {
    struct Case {
        const char* name;
        double hz;
        double amplitude;
    };
    const Case cases[] = {
        {"silence", 110.0, 0.0},
        {"a 110 Hz tone under the note floor", 110.0, 0.002},
        {"a 500 Hz tone above the tracking range", 500.0, 0.5},
    };
    const Values values = with({{S::Dry, 0.7}, {S::Up, 0.8}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OctaveSynth synth(values, rate);
        bool exact = true;
        for (int n = 0; n < 48000; ++n) {
            const auto x = static_cast<float>(tone_at(n, c.hz, c.amplitude));
            const auto out = synth.process_frame(x, -x);
            exact = exact && out[0] == x * 0.7F && out[1] == -x * 0.7F;
            ASSERT_EQ(synth.locked_pitch(), 0.0F) << n;
        }
        EXPECT_TRUE(exact);
        EXPECT_TRUE(synth.is_silent());
    }
}

TEST(OctaveSynth, ASteadyToneLocksOnTheSecondAgreeingAnalysis) {
    const Values values = defaults;
    OctaveSynth synth(values, rate);
    PitchDetector twin(rate);
    int accepted_analyses = 0;
    for (int n = 0; n < 24000 && synth.locked_pitch() == 0.0F; ++n) {
        const double x = tone_at(n, 110.0, 0.5);
        (void)synth.process_frame(static_cast<float>(x), static_cast<float>(x));
        const PitchResult result = twin.push(static_cast<float>(x), static_cast<float>(x), 350.0);
        if (result.outcome == PitchOutcome::NoAnalysis) {
            continue;
        }
        if (accepted(result, values, 0.5)) {
            ++accepted_analyses;
            // The first agreeing analysis only holds the candidate.
            EXPECT_EQ(synth.locked_pitch() != 0.0F, accepted_analyses >= 2) << n;
        } else {
            // A refused analysis drops the candidate.
            accepted_analyses = 0;
        }
    }
    EXPECT_EQ(accepted_analyses, 2);
    // The first analyses see a window still filling.
    EXPECT_NEAR(synth.locked_pitch(), 110.0, 1.0);
    EXPECT_GE(synth.locked_clarity(), 0.88F);
    EXPECT_TRUE(synth.has_candidate());
    EXPECT_NEAR(synth.candidate(), synth.locked_pitch(), 1e-4);
    // A reset forgets the lock and the candidate.
    synth.reset();
    EXPECT_EQ(synth.locked_pitch(), 0.0F);
    EXPECT_FALSE(synth.has_candidate());
    EXPECT_EQ(synth.detector().filled(), 0U);
    EXPECT_TRUE(synth.is_silent());
}

TEST(OctaveSynth, TheVoicesSoundAnOctaveAndTwoBelowAndOneAbove) {
    // The voices alone as plain sines, without the subsonic cut.
    OctaveSynth synth(with({{S::Dry, 0.0},
                            {S::DownOne, 1.0},
                            {S::DownTwo, 1.0},
                            {S::Up, 1.0},
                            {S::SubColor, 0.0},
                            {S::UpperColor, 0.0},
                            {S::SubCutHz, 0.0},
                            {S::WetCutoffHz, 8000.0}}),
                      rate);
    std::vector<double> out;
    for (int n = 0; n < 48000 * 3; ++n) {
        const auto x = static_cast<float>(tone_at(n, 110.0, 0.5));
        const auto frame = synth.process_frame(x, x);
        if (n >= 48000) {
            out.push_back(frame[0]);
        }
    }
    const double locked = synth.locked_pitch();
    ASSERT_NEAR(locked, 110.0, 0.3);
    // The peak near each voice's frequency: a 0.1 Hz grid, then 0.005 Hz.
    const auto peak_near = [&](double hz) {
        double best_hz = hz;
        double best = 0.0;
        const auto search = [&](double from, double to, double step) {
            for (double f = from; f <= to; f += step) {
                const double a = tone_amplitude(out, f);
                if (a > best) {
                    best = a;
                    best_hz = f;
                }
            }
        };
        search(hz - 1.0, hz + 1.0, 0.1);
        search(best_hz - 0.1, best_hz + 0.1, 0.005);
        return std::pair{best_hz, best};
    };
    for (const double factor : {0.5, 0.25, 2.0}) {
        SCOPED_TRACE(factor);
        const auto [hz, amplitude] = peak_near(locked * factor);
        EXPECT_NEAR(hz, 110.0 * factor, 0.02 * 110.0 * factor);
        // Each voice at about the input's level (the low-pass trims the
        // upper one a little); the input itself is gone.
        EXPECT_GT(amplitude, 0.3);
        EXPECT_LT(amplitude, 0.55);
    }
    EXPECT_LT(tone_amplitude(out, locked), 0.01);
    // Once the input stops the voices release and the node falls silent.
    int frames = 0;
    while (!synth.is_silent() && frames < 4 * 48000) {
        (void)synth.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(synth.is_silent());
    EXPECT_EQ(synth.amplitude(), 0.0);
}

// 110 Hz, then 220 Hz from frame 24000, at the lowest lock confidence so
// that the analyses of the window across the change are accepted too: the
// lock holds 110 Hz until two analyses agree on the new pitch.
struct Jump {
    float locked_before = 0.0F; // the lock at the first analysis of the new pitch
    float locked_after = 0.0F;  // at the end
    int analyses_to_lock = 0;   // accepted analyses of the new pitch until it locked
    std::vector<double> glided; // the glided frequency from the new lock on
};

Jump jump_with(double glide_ms) {
    const Values values = with({{S::GlideMs, glide_ms}, {S::Confidence, 0.6}});
    OctaveSynth synth(values, rate);
    PitchDetector twin(rate);
    Jump jump;
    bool relocked = false;
    for (int n = 0; n < 48000; ++n) {
        const double hz = n < 24000 ? 110.0 : 220.0;
        const auto x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * n / rate));
        (void)synth.process_frame(x, x);
        const PitchResult result = twin.push(x, x, 350.0);
        if (n >= 24000 && !relocked && result.outcome == PitchOutcome::Found &&
            std::fabs(result.frequency - 220.0) < 0.045 * 220.0 && result.clarity >= 0.6) {
            if (jump.analyses_to_lock == 0) {
                jump.locked_before = synth.locked_pitch();
            }
            ++jump.analyses_to_lock;
        }
        if (n >= 24000 && std::fabs(synth.locked_pitch() - 220.0F) < 2.0F) {
            relocked = true;
        }
        if (relocked) {
            jump.glided.push_back(synth.glided_frequency());
        }
    }
    jump.locked_after = synth.locked_pitch();
    return jump;
}

TEST(OctaveSynth, AJumpNeedsTwoAnalysesThenJumpsOrGlides) {
    const Jump instant = jump_with(0.0);
    EXPECT_NEAR(instant.locked_before, 110.0, 0.5);
    EXPECT_EQ(instant.analyses_to_lock, 2);
    EXPECT_NEAR(instant.locked_after, 220.0, 0.5);
    ASSERT_FALSE(instant.glided.empty());
    // Without a glide the voices are at the new pitch on the locking frame.
    EXPECT_NEAR(instant.glided.front(), 220.0, 2.0);

    const Jump gliding = jump_with(14.0);
    EXPECT_EQ(gliding.analyses_to_lock, 2);
    ASSERT_GT(gliding.glided.size(), 4800U);
    // On the locking frame the voices have barely left 110 Hz, after 14 ms
    // they have covered about 1 - 1/e of the way, after 100 ms all of it.
    EXPECT_LT(gliding.glided.front(), 112.0);
    EXPECT_NEAR(gliding.glided[672], 110.0 + 110.0 * (1.0 - std::exp(-1.0)), 1.5);
    EXPECT_NEAR(gliding.glided[4800], 220.0, 0.5);
}

TEST(OctaveSynth, TheSubsonicCutAndVoiceLowpassFollowTheirSettings) {
    OctaveSynth synth(defaults, rate);
    const auto expected_cut =
        1.0F - std::exp(-2.0F * std::numbers::pi_v<float> * 0.644F * 18.0F / rate);
    EXPECT_EQ(synth.subsonic_coefficient(), expected_cut);
    synth.set_parameters(with({{S::SubCutHz, 0.0}, {S::WetCutoffHz, 30000.0}}));
    EXPECT_EQ(synth.subsonic_coefficient(), 0.0F);
    // A cutoff beyond the range is held to 8 kHz.
    const float s = std::sin(std::numbers::pi_v<float> * 8000.0F / rate);
    const float l = 2.0F * s * s;
    EXPECT_EQ(synth.voice_coefficient(), std::sqrt((2.0F + l) * l) - l);
    EXPECT_EQ(synth.floor_gain(), std::pow(10.0, -48.0 / 20.0));
    synth.set_parameters(with({{S::GlideMs, 0.0}}));
    EXPECT_EQ(synth.glide_coefficient(), 1.0);
}

} // namespace
} // namespace pitch_octave_synth_test
