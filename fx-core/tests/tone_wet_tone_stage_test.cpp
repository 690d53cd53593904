// The wet tone stage: cuts that fade in and out, the stereo width, and the
// exact bypass of a stage that is off.
#include <fx_core/tone/wet_tone_stage.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tone_wet_tone_stage_test {
namespace {

using fx_core::ToneStage;
using fx_core::WetToneStage;

// The samples are doubles, so the bypass tests can compare input and output exactly, with no
// rounding to float in between.
struct Frame {
    double left;
    double right;
};

// A stereo test signal: two unrelated tones.
std::vector<Frame> tones(std::size_t count) {
    std::vector<Frame> frames;
    for (std::size_t n = 0; n < count; ++n) {
        // The tones are set in radians per frame, so the samples are the same whatever rate a
        // stage runs at. At 48 kHz the left channel holds about 237 Hz and 6.9 kHz, which gives
        // both a low and a high cut something to act on.
        const double t = static_cast<double>(n);
        frames.push_back({0.6 * std::sin(0.031 * t) + 0.2 * std::sin(0.9 * t),
                          0.5 * std::cos(0.017 * t) - 0.3 * std::sin(1.7 * t)});
    }
    return frames;
}

// The stage carries its state from one call to the next, and the first frame processed makes it
// active, after which new settings glide.
std::vector<Frame> run(WetToneStage& stage, const std::vector<Frame>& in) {
    std::vector<Frame> out;
    for (const Frame& f : in) {
        const auto [l, r] = stage.process(f.left, f.right);
        out.push_back({l, r});
    }
    return out;
}

// Compares bit-exact values and stops at the first frame that differs. A failed ASSERT leaves only
// this helper, so the calling test carries on with its next statement.
void expect_same(const std::vector<Frame>& a, const std::vector<Frame>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t n = 0; n < a.size(); ++n) {
        ASSERT_EQ(a[n].left, b[n].left) << "frame " << n;
        ASSERT_EQ(a[n].right, b[n].right) << "frame " << n;
    }
}

TEST(WetToneStage, CutsOffAndUnitWidthPassTheSignalUnchanged) {
    WetToneStage stage(48000.0F);
    stage.set(0.0, 0.0, 1.0);
    const auto in = tones(512);
    expect_same(run(stage, in), in);
    const auto [l, r] = stage.process(0.25F, -0.75F);
    EXPECT_EQ(l, 0.25F);
    EXPECT_EQ(r, -0.75F);
    // Even after 513 frames of signal the filters hold nothing: a stage that is off does not run
    // them in the background.
    EXPECT_TRUE(stage.filters_at_rest());
}

TEST(WetToneStage, CutoffsOutsideTheirRangeActAsItsEnds) {
    struct Case {
        const char* name;
        double low_asked, high_asked, low_used, high_used;
    };
    // The upper limit is 0.45 of the rate, 21600 Hz at 48 kHz. A cutoff of 0 is not raised to the
    // 10 Hz minimum; it means the cut is off.
    const Case cases[] = {
        {"a 5 Hz low cut acts as 10 Hz", 5.0, 0.0, 10.0, 0.0},
        {"a 30 kHz high cut at 48 kHz acts as 21.6 kHz", 0.0, 30000.0, 0.0, 21600.0},
    };
    const auto in = tones(2048);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WetToneStage asked(48000.0F);
        WetToneStage used(48000.0F);
        asked.set(c.low_asked, c.high_asked, 1.0);
        used.set(c.low_used, c.high_used, 1.0);
        const auto out = run(asked, in);
        expect_same(out, run(used, in));
        // Two stages that both passed the signal through would also agree with each other, so this
        // makes sure the cut really acts.
        EXPECT_NE(out[100].left, in[100].left); // the stage does filter
    }
}

TEST(WetToneStage, WidthMovesTheSideSignal) {
    const auto in = tones(64);
    struct Case {
        const char* name;
        double width;
        double side_gain;
    };
    const Case cases[] = {
        {"width 0 gives both channels their mean", 0.0, 0.0},
        {"width -1 acts as 0", -1.0, 0.0},
        {"width 2 doubles the side", 2.0, 2.0},
        {"width 3 acts as 2", 3.0, 2.0},
        {"width 0.5 halves the side", 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WetToneStage stage(48000.0F);
        stage.set(0.0, 0.0, c.width);
        // The width is already in place because set() was called before the first frame; on an
        // active stage it would still be gliding here.
        EXPECT_EQ(stage.width().current(), std::clamp(c.width, 0.0, 2.0));
        const auto out = run(stage, in);
        for (std::size_t n = 0; n < in.size(); ++n) {
            // Mid is half the sum and side half the difference, and width scales only the side.
            // The first frame is 0 left and 0.5 right, so mid is 0.25 and side is -0.25; width 2
            // makes the side -0.5 and the output -0.25 and 0.75.
            const double mid = (in[n].left + in[n].right) / 2.0;
            const double side = (in[n].left - in[n].right) / 2.0;
            EXPECT_NEAR((out[n].left + out[n].right) / 2.0, mid, 1e-14);
            EXPECT_NEAR((out[n].left - out[n].right) / 2.0, side * c.side_gain, 1e-14);
            if (c.side_gain == 0.0) {
                // At width 0 the channels must match exactly, not just within the tolerance.
                EXPECT_EQ(out[n].left, out[n].right);
            }
        }
    }
}

TEST(WetToneStage, ANonFiniteWidthIsIgnored) {
    WetToneStage stage(48000.0F);
    stage.set(0.0, 0.0, 0.5);
    // A NaN fails each ordered comparison, so limiting the width to its range would not be enough
    // to stop it. The earlier target of 0.5 has to survive the call.
    stage.set(0.0, 0.0, std::nan(""));
    EXPECT_EQ(stage.width().target(), 0.5);
}

TEST(WetToneStage, SettingsBeforeTheFirstFrameTakeEffectAtOnce) {
    WetToneStage stage(48000.0F);
    stage.set(1000.0, 5000.0, 0.25);
    // set() alone does not make the stage active; the first processed frame does. Until then a new
    // setting jumps to its end value, so the mixes are already 1.
    EXPECT_FALSE(stage.active());
    EXPECT_EQ(stage.filters().stage(ToneStage::LowCut).mix, 1.0);
    EXPECT_EQ(stage.filters().stage(ToneStage::HighCut).mix, 1.0);
    EXPECT_EQ(stage.width().current(), 0.25);
    (void)stage.process(0.5, 0.5);
    EXPECT_TRUE(stage.active());
    // Once active a change glides.
    stage.set(1000.0, 5000.0, 1.0);
    // set() moves only the target. The current width follows as frames are processed, so right
    // after the call it is still the old value.
    EXPECT_EQ(stage.width().current(), 0.25);
    EXPECT_EQ(stage.width().target(), 1.0);
}

TEST(WetToneStage, ACutSwitchedOffWhileActiveFadesOutThenBypassesExactly) {
    WetToneStage stage(48000.0F);
    stage.set(1000.0, 0.0, 1.0);
    const auto in = tones(20000);
    // These frames make the stage active and fill the low cut's state, so that switching it off
    // has to fade and cannot jump.
    for (std::size_t n = 0; n < 100; ++n) {
        (void)stage.process(in[n].left, in[n].right);
    }
    stage.set(0.0, 0.0, 1.0);
    // Held by reference, so low.mix shows the live value as the stage processes more frames.
    const auto& low = stage.filters().stage(ToneStage::LowCut);
    // 12 ms is one time constant of the fade: 576 frames at 48 kHz.
    for (std::size_t n = 100; n < 100 + 576; ++n) {
        (void)stage.process(in[n].left, in[n].right);
    }
    EXPECT_NEAR(low.mix, std::exp(-1.0), 1e-3);
    std::size_t bypassed_at = 0;
    for (std::size_t n = 676; n < in.size(); ++n) {
        const auto [l, r] = stage.process(in[n].left, in[n].right);
        // The bypass has to be exact on the very frame where the mix reaches 0, hence the
        // comparison here before leaving the loop.
        if (low.mix == 0.0) {
            bypassed_at = n;
            EXPECT_EQ(l, in[n].left);
            EXPECT_EQ(r, in[n].right);
            break;
        }
    }
    // The mix falls below 1e-10 after ln(1e10) ~ 23 time constants.
    ASSERT_GT(bypassed_at, 100U + 22U * 576U);
    ASSERT_LT(bypassed_at, 100U + 24U * 576U);
    EXPECT_TRUE(stage.filters_at_rest());
    for (std::size_t n = bypassed_at + 1; n < bypassed_at + 100; ++n) {
        const auto [l, r] = stage.process(in[n].left, in[n].right);
        EXPECT_EQ(l, in[n].left);
        EXPECT_EQ(r, in[n].right);
    }
}

TEST(WetToneStage, ResetSettlesAndClearsTheFilters) {
    WetToneStage stage(44100.0F);
    stage.set(300.0, 3000.0, 1.0);
    const auto in = tones(200);
    (void)run(stage, in);
    // With the stage active, this starts a fade-out of the low cut and a glide of the width, so
    // the reset meets both in mid-course.
    stage.set(0.0, 3000.0, 1.6);
    (void)stage.process(0.3, 0.1);
    EXPECT_FALSE(stage.filters_at_rest());
    // reset() completes what was under way: the low cut's mix goes straight to 0 and the width to
    // 1.6. Settings are kept; only the filter state and the active flag are cleared.
    stage.reset();
    EXPECT_FALSE(stage.active());
    EXPECT_TRUE(stage.filters_at_rest());
    EXPECT_EQ(stage.filters().stage(ToneStage::LowCut).mix, 0.0);
    EXPECT_EQ(stage.width().current(), 1.6);
}

TEST(WetToneStage, RatesAreSanitised) {
    // A NaN falls back to 48 kHz, and a rate below 8 kHz is raised to it. 500 kHz passes
    // unchanged, so no upper limit applies there.
    const struct {
        float asked;
        double used;
    } cases[] = {{std::nanf(""), 48000.0}, {1000.0F, 8000.0}, {500000.0F, 500000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(WetToneStage(c.asked).filters().sample_rate(), c.used);
    }
}

} // namespace
} // namespace tone_wet_tone_stage_test
