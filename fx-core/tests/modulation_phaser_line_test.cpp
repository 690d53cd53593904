// The phaser line: its centre frequency, the dry share its feedback adds,
// its clamps and its silence after a reset.
#include <fx_core/modulation/phaser_line.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace modulation_phaser_line_test {
namespace {

using fx_core::PhaserLine;

// The angle is worked out in double and only the finished sample is narrowed, so a long tone keeps
// its pitch. The peak is 0.5.
std::vector<float> tone(double hz, double rate, std::size_t frames) {
    std::vector<float> x;
    for (std::size_t n = 0; n < frames; ++n) {
        x.push_back(static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate)));
    }
    return x;
}

// The line keeps the state it ends in, so a second run on it would carry on from there. A
// comparison from rest needs a fresh line.
std::vector<float> run(PhaserLine& line, const std::vector<float>& x) {
    std::vector<float> out;
    for (const float v : x) {
        out.push_back(line.process(v));
    }
    return out;
}

TEST(PhaserLine, StartsWithItsDefaults) {
    const PhaserLine line(6, 48000.0F);
    EXPECT_EQ(line.stages(), 6U);
    EXPECT_EQ(line.rate_hz(), 0.3F);
    EXPECT_EQ(line.depth(), 0.8F);
    EXPECT_EQ(line.feedback(), 0.5F);
    EXPECT_EQ(line.mix(), 0.6F);
    EXPECT_TRUE(line.is_silent());
}

TEST(PhaserLine, AtDepthZeroTheSectionsSitAt1100Hz) {
    // Each section turns a tone at its centre by half a cycle, so three of
    // them invert a 1100 Hz tone; the LFO rate makes no difference.
    const auto x = tone(1100.0, 48000.0, 9600);
    // The two rates lie far apart, so any LFO movement reaching the centre at depth 0 would break
    // the exact equality below.
    PhaserLine slow(3, 48000.0F);
    PhaserLine fast(3, 48000.0F);
    slow.update(0.01F, 0.0F, 0.0F, 1.0F);
    fast.update(16.0F, 0.0F, 0.0F, 1.0F);
    const auto out = run(slow, x);
    EXPECT_EQ(out, run(fast, x));
    // The sections start from silence, so the first 4800 frames (0.1 s) are left out to let the
    // start-up transient die away.
    for (std::size_t n = 4800; n < x.size(); ++n) {
        ASSERT_NEAR(out[n], -x[n], 1e-4) << "frame " << n;
    }
    // A tone away from the centre is not inverted.
    const auto y = tone(300.0, 48000.0, 9600);
    // A new line, because slow still holds the end of the 1100 Hz tone in its sections.
    PhaserLine away(3, 48000.0F);
    away.update(0.01F, 0.0F, 0.0F, 1.0F);
    const auto shifted = run(away, y);
    // The largest gap between the output and the inverted tone. Full inversion would bring it
    // close to 0; for a tone that peaks at 0.5 it has to pass 0.1.
    double error = 0.0;
    for (std::size_t n = 4800; n < y.size(); ++n) {
        error = std::max(error, static_cast<double>(std::fabs(shifted[n] + y[n])));
    }
    EXPECT_GT(error, 0.1);
}

TEST(PhaserLine, FeedbackAddsAShareOfTheDryInput) {
    // Feedback -0.95 at mix 1: the all-pass output minus 0.285 x input.
    const auto x = tone(440.0, 48000.0, 2000);
    // Rate, depth and mix agree, so both lines sweep alike and the feedback is the only
    // difference. 0.285 is 0.3 x 0.95, subtracted because the feedback is negative.
    PhaserLine plain(4, 48000.0F);
    PhaserLine fed(4, 48000.0F);
    plain.update(0.5F, 0.8F, 0.0F, 1.0F);
    fed.update(0.5F, 0.8F, -0.95F, 1.0F);
    const auto all_pass = run(plain, x);
    const auto out = run(fed, x);
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_NEAR(out[n], all_pass[n] - 0.285F * x[n], 1e-6) << "frame " << n;
    }
}

TEST(PhaserLine, UpdatesAreClamped) {
    struct Case {
        const char* name;
        float rate, depth, feedback, mix;
        float want_rate, want_depth, want_feedback, want_mix;
    };
    // In the second row the rate of 40 comes back unchanged, while depth -1 rises to 0, feedback
    // -2 rises to -0.95 and mix 7 falls to 1.
    const Case cases[] = {
        {"feedback 0.99 stores 0.95", 0.3F, 0.8F, 0.99F, 0.6F, 0.3F, 0.8F, 0.95F, 0.6F},
        {"the far ends", 40.0F, -1.0F, -2.0F, 7.0F, 40.0F, 0.0F, -0.95F, 1.0F},
        {"inside", 2.0F, 0.25F, -0.5F, 0.75F, 2.0F, 0.25F, -0.5F, 0.75F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhaserLine line(2, 48000.0F);
        line.update(c.rate, c.depth, c.feedback, c.mix);
        EXPECT_EQ(line.rate_hz(), c.want_rate);
        EXPECT_EQ(line.depth(), c.want_depth);
        EXPECT_EQ(line.feedback(), c.want_feedback);
        EXPECT_EQ(line.mix(), c.want_mix);
    }
}

TEST(PhaserLine, AfterAResetAZeroInputGivesExactlyZero) {
    PhaserLine line(12, 44100.0F);
    const auto x = tone(700.0, 44100.0, 1000);
    (void)run(line, x);
    // Without held state and a moved angle here, the checks after the reset would also pass if
    // reset did nothing.
    ASSERT_FALSE(line.is_silent());
    ASSERT_GT(line.angle(), 0.0F);
    line.reset();
    EXPECT_TRUE(line.is_silent());
    EXPECT_EQ(line.angle(), 0.0F);
    EXPECT_EQ(line.mix(), 0.6F); // settings stay
    EXPECT_EQ(line.process(0.0F), 0.0F);
    EXPECT_TRUE(line.is_silent());
}

TEST(PhaserLine, TheAngleWrapsOnceAroundTheCircle) {
    PhaserLine line(2, 8000.0F);
    // 16 Hz at 8 kHz is a cycle of 500 frames, so 10000 frames take the angle round about 20
    // times. The upper bound admits 2 pi itself.
    line.update(16.0F, 1.0F, 0.0F, 1.0F);
    for (int n = 0; n < 10000; ++n) {
        (void)line.process(0.0F);
        ASSERT_GE(line.angle(), 0.0F);
        ASSERT_LE(line.angle(), 2.0F * std::numbers::pi_v<float>);
    }
}

// Two lines updated alike sweep alike, frame after frame, so one line's
// coefficients serve the other; a line with another depth, rate or sample
// rate parts from it at once or after its first frame.
TEST(PhaserLine, LinesUpdatedAlikeShareTheirSweep) {
    const std::vector<float> x = tone(700.0, 48000.0, 300);
    struct Case {
        const char* name;
        float sample_rate;
        float rate_hz;
        float depth;
        bool shared_at_start;
        bool shared_after;
    };
    // In the third row both lines stand at angle 0 with equal depth and sample rate, so the sweep
    // is shared until the first step moves the angles apart.
    const Case cases[] = {
        {"the same settings", 48000.0F, 2.5F, 0.8F, true, true},
        {"another depth", 48000.0F, 2.5F, 0.3F, false, false},
        {"another rate", 48000.0F, 1.0F, 0.8F, true, false},
        {"another sample rate", 44100.0F, 2.5F, 0.8F, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhaserLine a(6, 48000.0F);
        PhaserLine b(6, c.sample_rate);
        a.update(2.5F, 0.8F, 0.4F, 0.7F);
        b.update(c.rate_hz, c.depth, 0.4F, 0.7F);
        EXPECT_EQ(a.sweeps_with(b), c.shared_at_start);
        // Copied before any frame has run. It works out its own sweep and is the reference that
        // the path with a passed-in sweep must match exactly.
        PhaserLine alone = a;
        for (const float v : x) {
            // The sweep is taken, and the two lines compared, before either moves on. If a were
            // processed first, it would be a frame ahead when b asks whether they still match.
            const PhaserLine::Sweep sweep = a.sweep();
            (void)b.process(v, b.sweeps_with(a) ? sweep : b.sweep());
            EXPECT_EQ(a.process(v, sweep), alone.process(v));
        }
        EXPECT_EQ(a.sweeps_with(b), c.shared_after);
    }
}

// 1 and 13 are the nearest counts outside the range. EXPECT_DEATH runs each constructor in a child
// process and matches the text against its stderr, so rewording the message breaks this test.
TEST(PhaserLineDeathTest, AStageCountOutsideTwoToTwelveIsAProgramFault) {
    EXPECT_DEATH(PhaserLine(1, 48000.0F), "a phaser has 2 to 12 all-pass stages");
    EXPECT_DEATH(PhaserLine(13, 48000.0F), "a phaser has 2 to 12 all-pass stages");
}

} // namespace
} // namespace modulation_phaser_line_test
