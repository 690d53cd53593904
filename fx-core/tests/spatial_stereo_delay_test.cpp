// The stereo delay: crossfaded delay changes, modulation, crossfeed,
// ducking, width and mix, and the tempo-synced times.
#include <fx_core/history/delay_line_plan.hpp>
#include <fx_core/spatial/stereo_delay.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace spatial_stereo_delay_test {
namespace {

using fx_core::HistoryBuffer;
using fx_core::StereoDelay;

// The 15 values in descriptor order.
struct Settings {
    double left_ms = 340.0;
    double right_ms = 435.0;
    double feedback = 0.0;
    double crossfeed = 0.0;
    double low_cut = 0.0;
    double high_cut = 21600.0;
    double rate = 0.4;
    double depth_ms = 0.0;
    double phase = 90.0;
    double duck_db = 0.0;
    double duck_ms = 250.0;
    double width = 1.0;
    double mix = 1.0;
    double left_beats = 0.0;
    double right_beats = 0.0;

    // StereoDelay receives a bare array, so only the position of a value tells what it sets. The
    // order must match the descriptors: index 4, for instance, is low_cut, and a later test reads
    // it back through delay.values()[4].
    [[nodiscard]] std::array<double, 15> values() const {
        return {left_ms, right_ms, feedback, crossfeed, low_cut, high_cut,   rate,       depth_ms,
                phase,   duck_db,  duck_ms,  width,     mix,     left_beats, right_beats};
    }
};

StereoDelay delay_at(float rate, const Settings& settings) {
    // Both lines are sized for line_capacity_ms, not for the delays in the settings, so a test can
    // later ask for a longer delay through update() on the same object.
    const auto plan = fx_core::DelayLinePlan::stereo(StereoDelay::line_capacity_ms,
                                                     StereoDelay::line_capacity_ms, rate);
    const auto values = settings.values();
    return StereoDelay(HistoryBuffer(plan->lengths()[0]), HistoryBuffer(plan->lengths()[1]), rate,
                       values);
}

struct Output {
    std::vector<float> left;
    std::vector<float> right;
};

// Feeds one frame at a time and collects one output frame for each, so an index into the output is
// also the frame number. The delay keeps its state between calls, and right must hold at least as
// many samples as left. The tempo matters only to settings that give their delay in beats.
Output run(StereoDelay& delay, const std::vector<float>& left, const std::vector<float>& right,
           double tempo = 120.0) {
    Output out;
    for (std::size_t n = 0; n < left.size(); ++n) {
        const auto [l, r] = delay.process(left[n], right[n], tempo);
        out.left.push_back(l);
        out.right.push_back(r);
    }
    return out;
}

std::vector<float> impulse(std::size_t frames) {
    std::vector<float> x(frames, 0.0F);
    // The first sample is written unconditionally, so frames must be at least 1.
    x[0] = 1.0F;
    return x;
}

// Checks the half-open range from ..< to against exact zero, so the tiniest residue counts as
// sound. The caller keeps to within the vector's size; an empty range is silent.
bool silent(const std::vector<float>& x, std::size_t from, std::size_t to) {
    for (std::size_t n = from; n < to; ++n) {
        if (x[n] != 0.0F) {
            return false;
        }
    }
    return true;
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        // Casting the first factor makes the product a double, so the small squares of a decaying
        // echo are not rounded to float before they are summed.
        e += static_cast<double>(x[n]) * x[n];
    }
    return e;
}

TEST(StereoDelay, AnImpulseComesBackAtEachSidesDelay) {
    Settings s;
    s.left_ms = 10.0;
    s.right_ms = 15.0;
    StereoDelay delay = delay_at(48000.0F, s);
    // 1152 frames is 24 ms at 48 kHz, the fade length the next test steps through.
    EXPECT_EQ(delay.crossfade_frames(), 1152U);
    const auto out = run(delay, impulse(2000), impulse(2000));
    // 10 ms is 480 frames and 15 ms is 720. Both are whole frame counts, so the read lands on the
    // stored sample and exact equality with 1 can be asked for. With the mix at 1 the dry impulse
    // at frame 0 must be gone too.
    EXPECT_EQ(out.left[480], 1.0F);
    EXPECT_EQ(out.right[720], 1.0F);
    EXPECT_TRUE(silent(out.left, 0, 480));
    EXPECT_TRUE(silent(out.left, 481, 2000));
    EXPECT_TRUE(silent(out.right, 721, 2000));
}

TEST(StereoDelay, AChangedDelayBlendsTheOldAndTheNewRead) {
    // A ramp in: the read at delay D gives n - D, so the output tells the
    // blend's weight. 340 -> 500 ms at 48 kHz blends 16320 and 24000
    // frames back over 1152 frames; a change to 800 ms during that fade
    // waits for it to end.
    Settings s;
    s.left_ms = 340.0;
    s.right_ms = 340.0;
    StereoDelay delay = delay_at(48000.0F, s);
    // Dividing by a power of two keeps each ramp value exact in float, and multiplying an output
    // by 65536 turns it back into a frame number.
    const auto ramp = [](std::size_t n) {
        return static_cast<float>(n) / 65536.0F;
    };
    // 30000 frames exceed the longer of the two blended delays: a read 24000 frames back then
    // lands on frame 6000, inside the ramp and not in the empty line before it.
    std::size_t n = 0;
    for (; n < 30000; ++n) {
        (void)delay.process(ramp(n), 0.0F, 120.0);
    }
    s.left_ms = 500.0;
    delay.update(s.values());
    for (std::size_t i = 0; i < 1152; ++i, ++n) {
        // Frame 500 lies well inside the fade, at u = 0.43. The expected curve stays that of 340
        // to 500 ms, so a fade that turned towards 800 ms at once would fail on the frames that
        // follow.
        if (i == 500) {
            s.left_ms = 800.0;
            delay.update(s.values());
        }
        const auto [l, r] = delay.process(ramp(n), 0.0F, 120.0);
        const double old_read = static_cast<double>(n) - 16320.0;
        // The two reads lie 24000 - 16320 = 7680 frames apart, so the output is old_read - weight
        // * 7680. Halfway, at i = 576 and n = 30576, old_read is 14256, the weight is 0.5 and the
        // output stands for 10416.
        const double weight = (old_read - static_cast<double>(l) * 65536.0) / 7680.0;
        const double u = static_cast<double>(i) / 1152.0;
        // This cubic runs from 0 to 1 with zero slope at both ends, so the blend enters and leaves
        // without a corner; u = 0.5 gives (3 - 1) * 0.25 = 0.5.
        const double expected = (3.0 - 2.0 * u) * u * u;
        ASSERT_NEAR(weight, expected, 2e-5) << "frame " << i;
    }
    // Then the next fade, 500 -> 800 ms, starts from weight 0 and moves on.
    const auto [l, r] = delay.process(ramp(n), 0.0F, 120.0);
    EXPECT_NEAR(static_cast<double>(l) * 65536.0, static_cast<double>(n) - 24000.0, 0.02);
    for (int i = 0; i < 600; ++i) {
        ++n;
        (void)delay.process(ramp(n), 0.0F, 120.0);
    }
    ++n;
    const auto [later, unused] = delay.process(ramp(n), 0.0F, 120.0);
    // This is frame 601 of the second fade, with a weight near 0.53. The 800 ms read reaches 38400
    // frames back, before the ramp began, and gives 0, so the output has dropped to about 3600
    // from the 7753 of the old read. The margin of 1000 only asks for clear movement.
    EXPECT_LT(static_cast<double>(later) * 65536.0, static_cast<double>(n) - 24000.0 - 1000.0);
}

TEST(StereoDelay, FullCrossfeedFeedsEachLineFromTheOtherSideOnly) {
    // 10 ms left, 15 ms right, a left impulse: the left echo at 480 feeds
    // the right line (back at 1200), which feeds the left (back at 1680);
    // the left line never repeats itself at 960.
    Settings s;
    s.left_ms = 10.0;
    s.right_ms = 15.0;
    s.feedback = 0.5;
    s.crossfeed = 1.0;
    StereoDelay delay = delay_at(48000.0F, s);
    const auto out = run(delay, impulse(2400), std::vector<float>(2400, 0.0F));
    // The first echo has full height although the feedback is 0.5: the feedback gain scales what
    // goes back into a line, not what is heard from it.
    EXPECT_EQ(out.left[480], 1.0F);
    EXPECT_TRUE(silent(out.left, 481, 1680));
    EXPECT_TRUE(silent(out.right, 0, 1200));
    // One trip through the loop leaves at most an amplitude of 0.5, or an energy of 0.25, and two
    // trips leave 0.25, or 0.0625. Summing over 100 frames with lower thresholds allows for an
    // echo that the loop spreads over several frames.
    EXPECT_GT(energy(out.right, 1200, 1300), 0.1);
    EXPECT_GT(energy(out.left, 1680, 1780), 0.02);
    // Without crossfeed each side repeats itself.
    s.crossfeed = 0.0;
    // A new delay is needed because the first one still holds echoes in its lines.
    StereoDelay own = delay_at(48000.0F, s);
    const auto self = run(own, impulse(2400), std::vector<float>(2400, 0.0F));
    EXPECT_GT(energy(self.left, 960, 1060), 0.1);
    EXPECT_TRUE(silent(self.right, 0, 2400));
}

// With a constant input and no feedback, the wet signal equals the input once the 10 ms line has
// filled, so the last output sample is the ducking gain itself. The 24000 frames, half a second,
// also give the envelope time to settle. The gain is 10^(-dB/20): 12 dB gives about 0.25.
TEST(StereoDelay, DuckingSettlesTheWetGainAtTheDepth) {
    struct Case {
        const char* name;
        double duck_db;
        double gain;
    };
    const Case cases[] = {
        {"30 dB on a full-scale input", 30.0, std::pow(10.0, -1.5)},
        {"0 dB never ducks", 0.0, 1.0},
        {"12 dB", 12.0, std::pow(10.0, -0.6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.left_ms = 10.0;
        s.right_ms = 10.0;
        s.duck_db = c.duck_db;
        StereoDelay delay = delay_at(48000.0F, s);
        const auto out =
            run(delay, std::vector<float>(24000, 1.0F), std::vector<float>(24000, -1.0F));
        EXPECT_NEAR(out.left.back(), c.gain, 1e-6);
        EXPECT_NEAR(out.right.back(), -c.gain, 1e-6);
        // The channels have opposite signs and would cancel in a plain sum, so an envelope of 1
        // requires a detector that works on magnitudes.
        EXPECT_NEAR(delay.envelope(), 1.0F, 1e-5F);
    }
}

TEST(StereoDelay, MixZeroReturnsTheInputBitForBit) {
    Settings s;
    s.mix = 0.0;
    // Feedback, modulation and ducking are all on, so the wet path is busy and any leak of it into
    // the output would show. The 20000 frames outlast both delays, 14994 and about 19184 frames at
    // 44.1 kHz.
    s.feedback = 0.9;
    s.depth_ms = 3.0;
    s.duck_db = 20.0;
    StereoDelay delay = delay_at(44100.0F, s);
    for (int n = 0; n < 20000; ++n) {
        const float l = std::sin(0.01F * static_cast<float>(n));
        const float r = -0.3F * std::cos(0.007F * static_cast<float>(n));
        const auto [out_l, out_r] = delay.process(l, r, 120.0);
        ASSERT_EQ(out_l, l);
        ASSERT_EQ(out_r, r);
    }
    EXPECT_GT(delay.line(0).nonzero_count(), 0U); // the lines keep filling
}

TEST(StereoDelay, WidthZeroMakesTheWetMonoAndTwoDoublesItsSide) {
    Settings s;
    s.left_ms = 5.0;
    s.right_ms = 7.0;
    s.width = 0.0;
    StereoDelay mono = delay_at(48000.0F, s);
    s.width = 2.0;
    StereoDelay wide = delay_at(48000.0F, s);
    s.width = 1.0;
    StereoDelay plain = delay_at(48000.0F, s);
    // The two channels carry different tones, so the side signal is not zero and the comparison
    // below has something to scale.
    std::vector<float> l;
    std::vector<float> r;
    for (int n = 0; n < 2000; ++n) {
        l.push_back(std::sin(0.03F * static_cast<float>(n)));
        r.push_back(0.5F * std::sin(0.11F * static_cast<float>(n)));
    }
    const auto m = run(mono, l, r);
    const auto w = run(wide, l, r);
    const auto p = run(plain, l, r);
    for (std::size_t n = 0; n < l.size(); ++n) {
        ASSERT_EQ(m.left[n], m.right[n]) << n;
        // The run at width 1 supplies the reference side, half the difference of the channels. The
        // three delays differ only in width, so their wet signals match frame by frame before it
        // is applied.
        const double side = (static_cast<double>(p.left[n]) - p.right[n]) / 2.0;
        ASSERT_NEAR((static_cast<double>(w.left[n]) - w.right[n]) / 2.0, 2.0 * side, 1e-6) << n;
    }
}

TEST(StereoDelay, BeatsFollowTheHostsTempo) {
    // Half a beat at 120 BPM is 250 ms, 12000 frames at 48 kHz; at 150 BPM
    // 200 ms.
    Settings s;
    // left_ms stays at 340, which is 16320 frames and beyond the 13000 frames run, so an echo at
    // 12000 or 9600 can only come from the beats.
    s.left_beats = 0.5;
    s.right_beats = 0.5;
    for (const auto& [tempo, frames] : {std::pair{120.0, 12000U}, std::pair{150.0, 9600U}}) {
        SCOPED_TRACE(tempo);
        StereoDelay delay = delay_at(48000.0F, s);
        const auto out = run(delay, impulse(13000), impulse(13000), tempo);
        EXPECT_EQ(out.left[frames], 1.0F);
        EXPECT_EQ(out.right[frames], 1.0F);
    }
}

TEST(StereoDelay, ModulationSwingsTheReadByTheDepth) {
    // 6 ms of depth on a 1 ms delay: the read stays within 2 ..= 94 frames,
    // so an impulse comes back no earlier than 2 frames and no later than 94.
    Settings s;
    s.left_ms = 1.0;
    s.right_ms = 1.0;
    // 6 ms is 288 frames, far more than the 48 frames of the delay. The swing has to be limited to
    // 46 frames either way, which gives 48 - 46 = 2 and 48 + 46 = 94.
    s.depth_ms = 6.0;
    s.rate = 8.0;
    // At 8 Hz a modulation cycle lasts 6000 frames, so these positions meet the read at different
    // points of its sweep.
    for (std::size_t at : {0U, 700U, 1500U, 2300U, 4000U}) {
        SCOPED_TRACE(at);
        StereoDelay delay = delay_at(48000.0F, s);
        std::vector<float> x(5000, 0.0F);
        x[at] = 1.0F;
        const auto out = run(delay, x, x);
        EXPECT_TRUE(silent(out.left, 0, at + 1));
        // The window from at + 1 up to at + 95 is one frame wider on each side than the limits,
        // leaving room for a fractional read that spreads the impulse onto a neighbouring frame.
        EXPECT_TRUE(silent(out.left, at + 96, out.left.size()));
        EXPECT_GT(energy(out.left, at + 1, at + 96), 0.0);
    }
}

TEST(StereoDelay, UpdatesRecomputeOnlyTheCoefficientsWhoseInputsChanged) {
    Settings s;
    s.low_cut = 95.0;
    s.high_cut = 6500.0;
    s.duck_db = 6.0;
    StereoDelay delay = delay_at(48000.0F, s);
    const float low = delay.low_cut_coefficient();
    // The one-pole coefficient is 1 - exp(-2 pi f / rate), about 0.0124 for 95 Hz. The comparison
    // is exact, so the expected value is worked out in float throughout.
    EXPECT_EQ(low, 1.0F - std::exp(-2.0F * 3.14159265F * 95.0F / 48000.0F));
    // The factor 10^(dB/20) - 1 is about 0.995 at 6 dB and exactly 0 at 0 dB, where nothing is
    // ducked.
    EXPECT_EQ(delay.ducking_factor(), std::pow(10.0F, 6.0F / 20.0F) - 1.0F);
    s.low_cut = 0.0;
    delay.update(s.values());
    EXPECT_EQ(delay.low_cut_coefficient(), 0.0F);
    EXPECT_EQ(delay.values()[4], 0.0);
    s.duck_db = 0.0;
    delay.update(s.values());
    EXPECT_EQ(delay.ducking_factor(), 0.0F);
}

TEST(StereoDelay, ResetSilencesAndTheNextFrameTakesTheTargetsAtOnce) {
    Settings s;
    s.left_ms = 10.0;
    s.right_ms = 10.0;
    s.feedback = 0.6;
    s.low_cut = 95.0;
    StereoDelay delay = delay_at(48000.0F, s);
    (void)run(delay, std::vector<float>(1000, 0.5F), std::vector<float>(1000, 0.25F));
    // Makes sure there is something to clear; otherwise the silence after the reset would prove
    // nothing.
    ASSERT_FALSE(delay.is_silent());
    s.left_ms = 20.0;
    // The new delay is set before the reset, so no frame has yet begun a fade towards it when
    // reset() runs.
    delay.update(s.values());
    delay.reset();
    EXPECT_TRUE(delay.is_silent());
    EXPECT_EQ(delay.envelope(), 0.0F);
    // No fade from 10 to 20 ms: the echo is a single sample at 960.
    const auto out = run(delay, impulse(1200), std::vector<float>(1200, 0.0F));
    // A fade from 10 to 20 ms starting at frame 0 would leave an echo of about 0.62 at frame 480
    // and only 0.93 here, so both checks would catch it.
    EXPECT_EQ(out.left[960], 1.0F);
    EXPECT_TRUE(silent(out.left, 0, 960));
}

TEST(StereoDelay, AFeedbackTailEndsInExactSilence) {
    Settings s;
    s.left_ms = 5.0;
    s.right_ms = 7.0;
    s.feedback = 0.7;
    s.crossfeed = 0.3;
    s.low_cut = 95.0;
    s.high_cut = 6500.0;
    s.depth_ms = 0.5;
    StereoDelay delay = delay_at(48000.0F, s);
    (void)delay.process(1.0F, -1.0F, 120.0);
    int frames = 0;
    // Repeated scaling by a gain below 1 passes through ever smaller values, so reaching exact
    // silence is not a matter of course. The limit of 480000 frames, ten seconds, makes a tail
    // that never ends fail the check below instead of hanging the test.
    while (!delay.is_silent() && frames < 480000) {
        (void)delay.process(0.0F, 0.0F, 120.0);
        ++frames;
    }
    EXPECT_TRUE(delay.is_silent());
}

TEST(StereoDelay, FramesAndUpdatesNeverAllocate) {
    Settings s;
    s.feedback = 0.5;
    s.depth_ms = 2.0;
    s.duck_db = 10.0;
    // Construction stays outside the counted region; only frames, updates and the reset are held
    // to zero allocations.
    StereoDelay delay = delay_at(48000.0F, s);
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4000; ++n) {
            // The update in mid-run brings a delay change into the count. From here the left delay
            // follows the beats: a quarter beat at 97 BPM is about 155 ms.
            if (n == 1000) {
                s.left_ms = 800.0;
                s.left_beats = 0.25;
                delay.update(s.values());
            }
            const auto [l, r] = delay.process(std::sin(0.02F * static_cast<float>(n)), 0.1F, 97.0);
            // Summing the outputs uses each result and lets one check at the end catch a NaN or an
            // infinity from any frame.
            sink += l + r;
        }
        delay.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace spatial_stereo_delay_test
