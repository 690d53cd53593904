// The stereo detune: its ratios, pans and wet filters, the voice read, the
// pitch its voices sound, splicing, reset and silence.
#include <fx_core/spatial/detune/stereo_detune.hpp>

#include <fx_core/history/delay_line_plan.hpp>

#include "tone_measure.hpp"
#include "value_overrides.hpp"
#include "white_noise.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace spatial_detune_stereo_detune_test {
namespace {

using fx_core::StereoDetune;
using fx_core::testing::tone_amplitude;
using fx_core::testing::tone_at;
using Values = std::array<double, StereoDetune::parameter_count>;
using S = StereoDetune::Slot;

constexpr float rate = 48000.0F;

// The values are positional, in slot order, so a slot added or moved in the effect shifts each
// value after it. The reset test below relies on two of them: the base delays of 17 and 28 ms,
// which are 816 and 1344 frames at 48 kHz.
constexpr Values defaults{1.0,  1.0,   -9.0,   12.0, 17.0, 0.28, -0.84, 28.0, 0.28,
                          0.84, 130.0, 8800.0, 1.5,  0.31, 0.45, 68.0,  0.0};

// Each call starts again from the defaults, not from a detune's current values, so passing the
// result to update() also puts back whatever an earlier call had changed.
Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

// Both lines are planned at the effect's full capacity, whatever delays the values ask for, so a
// test can change a delay without another plan. The bank is local, so the lines taken from it have
// to outlive it inside the returned detune.
StereoDetune detune_of(const Values& values, float sample_rate = rate) {
    auto plan = fx_core::DelayLinePlan::stereo(StereoDetune::line_capacity_ms,
                                               StereoDetune::line_capacity_ms, sample_rate);
    EXPECT_TRUE(plan.has_value());
    fx_core::HistoryBank bank = fx_core::HistoryBuffer::bank(*plan);
    return StereoDetune(bank.take(0), bank.take(1), sample_rate, values);
}

TEST(StereoDetune, CentsGiveThePitchRatio) {
    struct Case {
        double cents;
        double ratio;
    };
    // An octave is 1200 cents, so 12 cents is 2^(12 / 1200) = 2^0.01, about 1.00696. The check is
    // for equality: the effect has to divide first and then take exp2, as another route to the
    // ratio may round differently.
    const Case cases[] = {{0.0, 1.0}, {12.0, std::exp2(0.01)}, {-50.0, std::exp2(-50.0 / 1200.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        const StereoDetune detune = detune_of(with({{S::VoiceADetune, c.cents}}));
        EXPECT_EQ(detune.voice(0).ratio, c.ratio);
    }
}

TEST(StereoDetune, PansAreConstantPower) {
    struct Case {
        double pan;
        float left;
        float right;
    };
    const auto half = static_cast<float>(std::sqrt(0.5));
    // At the centre each side gets the root of one half, about 0.7071, so the squares still add up
    // to 1. The ends must be exactly 0 and 1; a bare cosine of pi / 2 leaves a tiny remainder and
    // would fail here.
    const Case cases[] = {{-1.0, 1.0F, 0.0F}, {0.0, half, half}, {1.0, 0.0F, 1.0F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        const StereoDetune detune = detune_of(with({{S::VoiceBPan, c.pan}}));
        EXPECT_EQ(detune.voice(1).pan_left, c.left);
        EXPECT_EQ(detune.voice(1).pan_right, c.right);
    }
}

TEST(StereoDetune, ALowCutOfZeroBypassesTheHighPass) {
    StereoDetune detune = detune_of(with({{S::LowCutHz, 0.0}}));
    EXPECT_EQ(detune.low_cut(), 0.0);
    fx_core::testing::WhiteNoise noise;
    // 4800 frames are well past both voices' base delays of 816 and 1344 frames, so the wet
    // filters have noise to work on by the end.
    for (int n = 0; n < 4800; ++n) {
        const float x = noise.next();
        (void)detune.process(x, x);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        // States of exactly zero show that the high-pass was skipped. The low-pass check beside
        // them proves that the wet path carried a signal, without which the zeros would mean
        // nothing.
        EXPECT_EQ(detune.high_pass(c).ic1eq, 0.0);
        EXPECT_EQ(detune.high_pass(c).ic2eq, 0.0);
        EXPECT_NE(detune.low_pass(c).ic2eq, 0.0);
    }
    detune.update(with({{S::LowCutHz, 130.0}}));
    EXPECT_EQ(detune.low_cut(), 130.0);
    // 480 frames are fewer than the shorter base delay of 816, so what reaches the high-pass here
    // is mostly noise already in the lines. It works because update() keeps the line contents.
    for (int n = 0; n < 480; ++n) {
        const float x = noise.next();
        (void)detune.process(x, x);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(detune.high_pass(c).cutoff_hz, 130.0);
        EXPECT_NE(detune.high_pass(c).ic2eq, 0.0);
    }
    // Back to 0: the high-pass states are cleared at once.
    detune.update(with({{S::LowCutHz, 0.0}}));
    EXPECT_EQ(detune.high_pass(0).ic1eq, 0.0);
    EXPECT_EQ(detune.high_pass(1).ic2eq, 0.0);
}

TEST(StereoDetune, AVoiceReadCrossfadesTowardsTheOtherLine) {
    StereoDetune detune = detune_of(defaults);
    // The right input is -2 times the left, so the lines differ at any given delay and a read from
    // the wrong one shows up.
    for (int n = 0; n < 64; ++n) {
        (void)detune.process(static_cast<float>(n), -2.0F * static_cast<float>(n));
    }
    const double delay = 10.25;
    const double left = detune.line(0).read_cubic(delay).value;
    const double right = detune.line(1).read_cubic(delay).value;
    EXPECT_EQ(detune.read_voice(0, 0.0, delay), left);
    EXPECT_EQ(detune.read_voice(1, 0.0, delay), right);
    // The second argument is the share taken from the other line: 0 stays on the voice's own line
    // and 1 reads only the opposite one. With right at -2 times left, a share of 0.25 comes to
    // left + 0.25 x (-3 x left), a quarter of left. The expected value is written in the same form
    // as the blend because equality allows no other rounding.
    EXPECT_EQ(detune.read_voice(0, 0.25, delay), left + 0.25 * (right - left));
    EXPECT_EQ(detune.read_voice(1, 1.0, delay), right + 1.0 * (left - right));
}

TEST(StereoDetuneDeathTest, AVoiceReadsOnlyTheTwoLines) {
    const StereoDetune detune = detune_of(defaults);
    // Index 2 is the first past the two voices. EXPECT_DEATH runs the call in a child process and
    // matches the message on its error output, so rewording the check's text breaks this test.
    EXPECT_DEATH((void)detune.read_voice(2, 0.0, 10.0),
                 "a detune voice reads one of two input lines");
}

TEST(StereoDetune, AVoiceAtTwelveCentsRaisesA440HzSine) {
    // Voice A alone, centred, without drift, protection or low cut.
    StereoDetune detune = detune_of(with({{S::Dry, 0.0},
                                          {S::VoiceADetune, 12.0},
                                          {S::VoiceALevel, 1.0},
                                          {S::VoiceAPan, 0.0},
                                          {S::VoiceBLevel, 0.0},
                                          {S::LowCutHz, 0.0},
                                          {S::HighCutHz, 18000.0},
                                          {S::DriftCents, 0.0},
                                          {S::Protection, 0.0}}));
    std::vector<double> out;
    // The delay shrinks by the ratio less one, about 0.006956 frames per frame, so 58000 frames
    // move it by some 403. That is just short of voice A's 408-frame window, half its base delay
    // of 816, so a longer run would soon splice and fail the check after the loop.
    for (int n = 0; n < 58000; ++n) {
        const auto x = static_cast<float>(tone_at(n, 440.0, 0.5));
        const auto y = detune.process(x, x);
        // One second, after the line has filled and before the first splice.
        if (n >= 9600 && n < 9600 + 48000) {
            out.push_back(y[0]);
        }
    }
    EXPECT_FALSE(detune.voice(0).splicing);
    double best_hz = 0.0;
    double best = 0.0;
    // The search runs coarse, then fine. One second of signal gives a peak about 1 Hz wide to
    // either side, so steps of 0.05 Hz can't step over it. The bounds are passed by value: best_hz
    // changes during the second pass without moving that pass's range.
    const auto search = [&](double from, double to, double step) {
        for (double f = from; f <= to; f += step) {
            const double a = tone_amplitude(out, f);
            if (a > best) {
                best = a;
                best_hz = f;
            }
        }
    };
    search(441.0, 445.0, 0.05);
    search(best_hz - 0.05, best_hz + 0.05, 0.002);
    const double expected = 440.0 * std::exp2(0.01);
    EXPECT_NEAR(best_hz, expected, 0.01);
    EXPECT_NEAR(expected, 443.06, 0.005);
    // The voice at full level, panned centre.
    EXPECT_NEAR(best, 0.5 * std::sqrt(0.5), 0.01);
}

TEST(StereoDetune, SplicesKeepEachVoiceNearItsBaseDelay) {
    // The widest detune with full drift.
    StereoDetune detune =
        detune_of(with({{S::VoiceADetune, 50.0}, {S::VoiceBDetune, -50.0}, {S::DriftCents, 12.0}}));
    int splices = 0;
    bool was_splicing = false;
    for (int n = 0; n < 5 * 48000; ++n) {
        const auto x = static_cast<float>(tone_at(n, 196.0, 0.4) + tone_at(n, 330.0, 0.2));
        const auto y = detune.process(x, -x);
        ASSERT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1]));
        for (std::size_t v = 0; v < 2; ++v) {
            const StereoDetune::Voice& voice = detune.voice(v);
            // Voice A has a base of 816 frames and so a window of 408; voice B has 1344, and its
            // half, 672, is held to 480. The 16 frames on top leave room for a delay to run
            // slightly past the window.
            const double window = std::min(0.5 * voice.base_delay, 480.0);
            ASSERT_LE(std::fabs(voice.delay - voice.base_delay), window + 16.0) << n;
        }
        const bool splicing = detune.voice(0).splicing;
        // Only the change from not splicing to splicing counts, so one splice lasting 288 frames
        // adds 1 and not 288.
        splices += static_cast<int>(splicing && !was_splicing);
        was_splicing = splicing;
    }
    // Voice A at +50 cents and up to 12 cents of drift covers 408 frames of
    // window in about half a second.
    EXPECT_GE(splices, 6);
    // 288 frames are 6 ms at 48 kHz.
    EXPECT_EQ(detune.voice(0).splice_length, 288U);
}

TEST(StereoDetune, ResetRestartsTheVoicesAndEmptiesTheLines) {
    StereoDetune detune = detune_of(defaults);
    EXPECT_TRUE(detune.is_silent());
    fx_core::testing::WhiteNoise noise;
    for (int n = 0; n < 24000; ++n) {
        const float x = noise.next();
        (void)detune.process(x, 0.5F * x);
    }
    EXPECT_FALSE(detune.is_silent());
    // Detune and drift must have moved the voice off its base by now, otherwise the reset below
    // would have nothing to undo.
    EXPECT_NE(detune.voice(0).delay, 17.0 * 48.0);
    detune.reset();
    struct Case {
        std::size_t voice;
        double delay;
        double phase;
    };
    // The delays are the defaults' 17 and 28 ms at 48 frames per millisecond. The drifts restart
    // at different phases, so the two voices don't wander in step.
    for (const Case& c : {Case{0, 17.0 * 48.0, 0.0}, Case{1, 28.0 * 48.0, 0.37}}) {
        SCOPED_TRACE(c.voice);
        const StereoDetune::Voice& voice = detune.voice(c.voice);
        EXPECT_EQ(voice.delay, c.delay);
        EXPECT_EQ(voice.base_delay, c.delay);
        EXPECT_EQ(voice.offset, 0.0);
        EXPECT_FALSE(voice.splicing);
        EXPECT_EQ(voice.drift_phase, c.phase);
    }
    EXPECT_TRUE(detune.is_silent());
}

TEST(StereoDetune, ATailEndsInSilence) {
    StereoDetune detune = detune_of(defaults);
    fx_core::testing::WhiteNoise noise;
    for (int n = 0; n < 4800; ++n) {
        const float x = noise.next();
        (void)detune.process(x, x);
    }
    int frames = 0;
    // The limit of ten seconds turns a tail that never dies into a failed check instead of an
    // endless loop.
    while (!detune.is_silent() && frames < 10 * 48000) {
        const auto y = detune.process(0.0F, 0.0F);
        ASSERT_TRUE(std::isfinite(y[0]));
        ++frames;
    }
    EXPECT_TRUE(detune.is_silent());
    // At least the 147 ms the lines hold.
    EXPECT_GE(frames, 7056);
}

TEST(StereoDetune, DryAloneReturnsTheInput) {
    StereoDetune detune = detune_of(with({{S::Wet, 0.0}}));
    fx_core::testing::WhiteNoise noise;
    for (int n = 0; n < 9600; ++n) {
        // Each channel gets its own noise, so swapped or summed channels fail. Equality holds only
        // if the zero wet level adds nothing at all and the dry level of 1 leaves the samples
        // unchanged.
        const float l = noise.next();
        const float r = noise.next();
        const auto y = detune.process(l, r);
        ASSERT_EQ(y[0], l);
        ASSERT_EQ(y[1], r);
    }
}

TEST(StereoDetune, TransientsDuckTheVoicesAndRecover) {
    StereoDetune detune = detune_of(with({{S::Protection, 1.0}}));
    for (int n = 0; n < 4800; ++n) {
        (void)detune.process(0.0F, 0.0F);
    }
    EXPECT_EQ(detune.duck(), 0.0F);
    // A sudden loud tone is a transient.
    float peak = 0.0F;
    for (int n = 0; n < 480; ++n) {
        (void)detune.process(static_cast<float>(tone_at(n, 220.0, 0.8)), 0.0F);
        // The peak is kept because the duck may already be falling again by the end of these 10
        // ms.
        peak = std::max(peak, detune.duck());
    }
    EXPECT_GT(peak, 0.5F);
    // Held steady, the duck recovers.
    for (int n = 480; n < 48000; ++n) {
        (void)detune.process(static_cast<float>(tone_at(n, 220.0, 0.8)), 0.0F);
    }
    // The loop above continues from frame 480, so the tone's phase runs on unbroken. Starting
    // again at 0 would cut the sine after 2.2 cycles, and that jump could count as a new
    // transient.
    EXPECT_LT(detune.duck(), 0.01F);
}

} // namespace
} // namespace spatial_detune_stereo_detune_test
