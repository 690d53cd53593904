// The echo: line lengths, delay slew, offset, ping-pong feedback, settings
// sanitising and the silence of its tail.
#include <fx_core/delay/echo_engine.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace delay_echo_engine_test {
namespace {

using fx_core::EchoEngine;
using fx_core::EchoSettings;

// Tests the stereo echo through its public interface, mostly with impulses whose repeats can be
// located to the frame. Each test sizes the history from a capacity and a rate, builds an engine
// on it and then configures or processes. Much turns on whether a frame has been processed: before
// that, and after a reset, new delays and offsets apply at once, and afterwards they glide at a
// limited speed. The helpers build wet-only settings, run an impulse and measure the result.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Output {
    std::vector<float> left;
    std::vector<float> right;
};

// Runs `frames` frames; the input is (impulse_left, impulse_right) on the
// first frame and silence after.
Output impulse_response(EchoEngine& echo, std::size_t frames, float impulse_left,
                        float impulse_right) {
    // The engine works in place, so these buffers carry the input in and the output back. `frames`
    // must be at least 1, because the first sample is written without a check.
    Output out{std::vector<float>(frames, 0.0F), std::vector<float>(frames, 0.0F)};
    out.left[0] = impulse_left;
    out.right[0] = impulse_right;
    echo.process(out.left, out.right);
    return out;
}

double sum(std::span<const float> samples) {
    // Accumulates in double, so that adding up thousands of samples brings in little rounding of
    // its own.
    double total = 0.0;
    for (const float s : samples) {
        total += s;
    }
    return total;
}

bool all_zero(std::span<const float> samples) {
    return std::ranges::all_of(samples, [](float s) { return s == 0.0F; });
}

// Mix 1 removes the dry signal, which leaves just the repeats in the output; the fields not set
// here keep their defaults.
EchoSettings wet_only(double delay_ms, double feedback) {
    EchoSettings settings;
    settings.delay_ms = delay_ms;
    settings.feedback = feedback;
    settings.mix = 1.0;
    return settings;
}

TEST(EchoEngine, LinesHoldTheCapacityAndFourFramesOfHeadroom) {
    struct Case {
        float capacity_ms;
        float rate;
        std::uint64_t frames;
    };
    // The expected length is the capacity in frames plus 4: 5000 ms at 384000 Hz is 1920000
    // frames, so 1920004.
    const Case cases[] = {
        {1.0F, 8000.0F, 16},    // 8 frames of capacity, raised to the minimum of 12
        {0.25F, 48000.0F, 52},  // a capacity below 1 ms counts as 1 ms
        {10.0F, 44100.0F, 445}, // 441 + 4
        {5000.0F, 384000.0F, 1920004}, {100.0F, 500.0F, 104}, // a rate below 1000 Hz counts as 1000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(EchoEngine::history_frames(c.capacity_ms, c.rate), c.frames);
        EXPECT_EQ(EchoEngine::history_layout(c.capacity_ms, c.rate), c.frames);
    }
    // 3e38 ms at this rate is about 1e41 frames, far beyond a 64-bit count, and NaN has no count
    // at all. Both come back as an empty optional.
    EXPECT_FALSE(EchoEngine::history_frames(3e38F, 384000.0F).has_value());
    EXPECT_FALSE(EchoEngine::history_frames(std::nanf(""), 48000.0F).has_value());
}

TEST(EchoEngineDeathTest, AnUnaddressableHistoryIsAProgramFault) {
    // The same capacity that history_frames refuses with an empty optional ends the program here.
    EXPECT_DEATH((void)EchoEngine::history_layout(3e38F, 384000.0F),
                 "echo histories must have an addressable storage layout");
}

TEST(EchoEngine, DelaysStayWithinTheLine) {
    // A 1 ms capacity at 8 kHz: N = 16, and the longest read is 14 frames.
    struct Case {
        const char* name;
        double delay_ms;
        double frames;
    };
    // At 8 kHz one millisecond is 8 frames, so 0.5 ms is 4. The 350 ms that stands in for NaN
    // would be 2800 frames and is cut to 14.
    const Case cases[] = {
        {"delay 0 reads one frame back", 0.0, 1.0},
        {"a negative delay as 0", -3.0, 1.0},
        {"half a millisecond", 0.5, 4.0},
        {"beyond the line held at N - 2", 5000.0, 14.0},
        {"NaN as 350 ms, held at N - 2", nan, 14.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the default settings, so the values read below come from the configure call.
        EchoEngine echo(EchoEngine::history_layout(1.0F, 8000.0F), 8000.0F, {});
        ASSERT_EQ(echo.frames(), 16U);
        echo.configure({c.delay_ms, 0.35, 0.25, 4500.0, 80.0, false});
        EXPECT_EQ(echo.target_delay(), c.frames);
        // Before the first frame the delay takes its target at once.
        EXPECT_EQ(echo.current_delay(), c.frames);
    }
}

TEST(EchoEngine, ARunningDelaySlewsByHalfAFrameAFrame) {
    // 12.5 ms and 1250 ms are 100 and 10000 frames at 8 kHz.
    EchoEngine echo(EchoEngine::history_layout(1300.0F, 8000.0F), 8000.0F,
                    {12.5, 0.0, 0.5, 4500.0, 80.0, false});
    std::vector<float> left(1, 0.0F);
    std::vector<float> right(1, 0.0F);
    // One processed frame is enough to make the engine count as running, and from then on a new
    // delay glides.
    echo.process(left, right);
    ASSERT_TRUE(echo.running());
    echo.configure({1250.0, 0.0, 0.5, 4500.0, 80.0, false});
    EXPECT_EQ(echo.target_delay(), 10000.0);
    EXPECT_EQ(echo.current_delay(), 100.0);
    for (int n = 1; n <= 200; ++n) {
        echo.process(left, right);
        // The 80 ms slew has a coefficient of about 0.00156, so the first step over 9900 frames
        // would be some 15 frames; the limit cuts it to 0.5. Halves are exact in binary, which
        // allows a comparison without tolerance.
        ASSERT_EQ(echo.current_delay(), 100.0 + 0.5 * n) << "frame " << n;
    }
    // Closer to the target the one-pole step is below half a frame.
    echo.configure({21.875, 0.0, 0.5, 4500.0, 80.0, false});
    const double before = echo.current_delay();
    echo.process(left, right);
    EXPECT_EQ(echo.current_delay(), before + echo.slew_coefficient() * (175.0 - before));
    // A reset skips what is left of the glide.
    echo.reset();
    EXPECT_EQ(echo.current_delay(), 175.0);
}

TEST(EchoEngine, PingPongAlternatesTheRepeatsBetweenTheChannels) {
    // 20 ms at 48 kHz: 960 frames. The feedback lowpass spreads each echo
    // over a few dozen frames but keeps its sum (a gain of 1 at DC).
    constexpr std::size_t d = 960;
    constexpr std::size_t window = 200;
    EchoSettings settings = wet_only(20.0, 0.5);
    settings.ping_pong = true;
    EchoEngine echo(EchoEngine::history_layout(100.0F, 48000.0F), 48000.0F, settings);
    const Output out = impulse_response(echo, 4 * d, 1.0F, 0.0F);
    // The 200 frames that start at repeat `echo_number`; repeat 2 begins at frame 1920.
    const auto window_of = [&](const std::vector<float>& channel, std::size_t echo_number) {
        return std::span(channel).subspan(echo_number * d, window);
    };
    // The first repeat has not yet been through the feedback path, so it is exactly the impulse.
    // Later ones are smeared by the lowpass and are judged by their sum.
    EXPECT_EQ(out.left[d], 1.0F);
    EXPECT_TRUE(all_zero(window_of(out.right, 1)));
    EXPECT_TRUE(all_zero(window_of(out.left, 2)));
    // The repeat crosses to the other side and is halved each time: 0.5 on the right, then 0.25
    // back on the left.
    EXPECT_NEAR(sum(window_of(out.right, 2)), 0.5, 1e-6);
    EXPECT_TRUE(all_zero(window_of(out.right, 3)));
    EXPECT_NEAR(sum(window_of(out.left, 3)), 0.25, 1e-6);
    // Between the echoes there is nothing.
    EXPECT_TRUE(all_zero(std::span(out.left).subspan(1, d - 1)));
    // The right side got no input, so it stays silent until the second repeat at frame 1920.
    EXPECT_TRUE(all_zero(std::span(out.right).subspan(0, 2 * d)));
}

TEST(EchoEngine, WithoutPingPongEachSideFeedsItself) {
    constexpr std::size_t d = 960;
    EchoEngine echo(EchoEngine::history_layout(100.0F, 48000.0F), 48000.0F, wet_only(20.0, 0.5));
    const Output out = impulse_response(echo, 3 * d, 1.0F, 0.0F);
    EXPECT_EQ(out.left[d], 1.0F);
    // The second repeat stays on the left at half strength, where ping-pong would have sent it to
    // the right.
    EXPECT_NEAR(sum(std::span(out.left).subspan(2 * d, 200)), 0.5, 1e-6);
    EXPECT_TRUE(all_zero(out.right));
}

TEST(EchoEngine, TheOffsetDelaysOneChannelMoreThanTheOther) {
    // 10 ms at 48 kHz is 480 frames.
    struct Case {
        const char* name;
        double offset_ms;
        std::size_t left_at;
        std::size_t right_at;
    };
    // The sign picks the channel that is held back, and the other keeps the plain 480 frames. The
    // last case is limited to 100 ms, 4800 frames, so its repeat falls at 5280, inside the 6000
    // frames run below.
    const Case cases[] = {
        {"10 ms delays the right", 10.0, 480, 960},
        {"-10 ms delays the left", -10.0, 960, 480},
        {"150 ms acts as 100 ms", 150.0, 480, 480 + 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchoEngine echo(EchoEngine::history_layout(200.0F, 48000.0F), 48000.0F,
                        wet_only(10.0, 0.0));
        echo.set_offset_ms(c.offset_ms);
        // No frame has been processed yet, so the offset is in place without a glide.
        EXPECT_EQ(echo.current_offset(), echo.target_offset());
        const Output out = impulse_response(echo, 6000, 1.0F, 1.0F);
        EXPECT_EQ(out.left[c.left_at], 1.0F);
        EXPECT_EQ(out.right[c.right_at], 1.0F);
        // With no feedback each side holds a single repeat, so a total of exactly 1 shows that
        // nothing else was written.
        EXPECT_EQ(sum(out.left), 1.0);
        EXPECT_EQ(sum(out.right), 1.0);
    }
}

TEST(EchoEngine, ARunningOffsetMovesAQuarterFrameAFrameAtMost) {
    EchoEngine echo(EchoEngine::history_layout(200.0F, 48000.0F), 48000.0F, wet_only(10.0, 0.0));
    std::vector<float> left(1, 0.0F);
    std::vector<float> right(1, 0.0F);
    // Sets the engine running, so that the offset below has to glide.
    echo.process(left, right);
    echo.set_offset_ms(10.0);
    EXPECT_EQ(echo.target_offset(), 480.0);
    EXPECT_EQ(echo.current_offset(), 0.0);
    double previous = 0.0;
    // 480 frames at a quarter frame each take at least 1920 steps; the rest of the run lets the
    // slowing end of the glide die out.
    for (int n = 0; n < 60000; ++n) {
        echo.process(left, right);
        ASSERT_LE(echo.current_offset() - previous, 0.25);
        // The offset may never turn back or overshoot and return on its way to the target.
        ASSERT_GE(echo.current_offset(), previous);
        previous = echo.current_offset();
    }
    // Settled after 1.25 s: the right channel is 480 frames later.
    EXPECT_NEAR(echo.current_offset(), 480.0, 1e-9);
    const Output out = impulse_response(echo, 1000, 1.0F, 1.0F);
    EXPECT_EQ(out.left[480], 1.0F);
    // The offset is only within 1e-9 of 480, so the right side is read with a tolerance while the
    // left is exact.
    EXPECT_NEAR(out.right[960], 1.0F, 1e-6);
    // A NaN offset is ignored and the earlier target stays, unlike a NaN delay, which takes a
    // default.
    echo.set_offset_ms(std::nan(""));
    EXPECT_EQ(echo.target_offset(), 480.0);
}

TEST(EchoEngine, SettingsAreSanitised) {
    struct Case {
        const char* name;
        EchoSettings settings;
        double feedback;
        double mix;
    };
    const Case cases[] = {
        {"feedback 1.5 acts as 0.98", {350.0, 1.5, 0.25, 4500.0, 80.0, false}, 0.98, 0.25},
        {"feedback NaN as 0.35", {350.0, nan, 0.25, 4500.0, 80.0, false}, 0.35, 0.25},
        {"feedback below 0 as 0", {350.0, -0.2, 0.25, 4500.0, 80.0, false}, 0.0, 0.25},
        {"mix NaN as 0.25", {350.0, 0.5, nan, 4500.0, 80.0, false}, 0.5, 0.25},
        {"mix 2 as 1", {350.0, 0.5, 2.0, 4500.0, 80.0, false}, 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchoEngine echo(EchoEngine::history_layout(1000.0F, 48000.0F), 48000.0F, c.settings);
        EXPECT_EQ(echo.target_feedback(), c.feedback);
        // The engine has not run, so the current feedback already equals its target.
        EXPECT_EQ(echo.current_feedback(), c.feedback);
        EXPECT_EQ(echo.target_mix(), c.mix);
    }
    // A NaN lowpass frequency and a NaN slew time take 4500 Hz and 80 ms, as the two formulas
    // below show.
    EchoEngine echo(EchoEngine::history_layout(1000.0F, 48000.0F), 48000.0F,
                    {350.0, 0.5, 0.5, nan, nan, true});
    EXPECT_EQ(echo.lowpass_coefficient(),
              1.0 - std::exp(-2.0 * std::numbers::pi * 4500.0 / 48000.0));
    EXPECT_EQ(echo.slew_coefficient(), 1.0 - std::exp(-1.0 / (80.0 / 1000.0 * 48000.0)));
    EXPECT_TRUE(echo.ping_pong());
    // Below their ranges, the lowpass is raised to 200 Hz and a slew time of 0 gives a coefficient
    // of 1, with no division by zero.
    echo.configure({350.0, 0.5, 0.5, 100.0, 0.0, false});
    EXPECT_EQ(echo.lowpass_coefficient(),
              1.0 - std::exp(-2.0 * std::numbers::pi * 200.0 / 48000.0));
    EXPECT_EQ(echo.slew_coefficient(), 1.0);
    // Above their ranges, the lowpass is held at 0.45 x 48000 = 21600 Hz and the slew time at 5000
    // ms.
    echo.configure({350.0, 0.5, 0.5, 1e9, 1e9, false});
    EXPECT_EQ(echo.lowpass_coefficient(),
              1.0 - std::exp(-2.0 * std::numbers::pi * 21600.0 / 48000.0));
    EXPECT_EQ(echo.slew_coefficient(), 1.0 - std::exp(-1.0 / (5000.0 / 1000.0 * 48000.0)));
}

TEST(EchoEngine, MixZeroPassesTheDryInput) {
    EchoSettings settings;
    settings.mix = 0.0;
    settings.feedback = 0.9;
    // 3 ms is 144 frames, so the 2000 frames below take in many repeats at high feedback.
    settings.delay_ms = 3.0;
    EchoEngine echo(EchoEngine::history_layout(10.0F, 48000.0F), 48000.0F, settings);
    for (int n = 0; n < 2000; ++n) {
        float left = std::sin(0.01F * static_cast<float>(n));
        float right = 0.5F - 0.001F * static_cast<float>(n % 700);
        const float dry_left = left;
        const float dry_right = right;
        echo.process(std::span(&left, 1), std::span(&right, 1));
        // Compared without tolerance: at mix 0 the dry sample has to come back unaltered, even
        // with the lines full of repeats.
        ASSERT_EQ(left, dry_left);
        ASSERT_EQ(right, dry_right);
    }
    EXPECT_GT(echo.line(0).nonzero_count(), 0U); // the lines still fill
}

TEST(EchoEngine, AnImpulsesTailReachesExactSilence) {
    // With the default lowpass (4500 Hz) the feedback states would stop at
    // the smallest subnormal if subnormals were kept.
    EchoEngine echo(EchoEngine::history_layout(100.0F, 48000.0F), 48000.0F,
                    {5.0, 0.5, 0.25, 4500.0, 80.0, true});
    EXPECT_TRUE(echo.is_silent());
    float left = 1.0F;
    float right = 0.0F;
    echo.process(std::span(&left, 1), std::span(&right, 1));
    EXPECT_FALSE(echo.is_silent());
    std::uint64_t frames = 0;
    // The limit of 480000 frames ends the loop if silence never comes; the stricter bound is
    // checked after it.
    while (!echo.is_silent() && frames < 480000) {
        left = 0.0F;
        right = 0.0F;
        echo.process(std::span(&left, 1), std::span(&right, 1));
        ++frames;
    }
    EXPECT_TRUE(echo.is_silent());
    // Each repeat is 240 frames long and halves the sum, so about 126 of them, some 30000 frames,
    // bring it below the smallest normal float. Less than a second is therefore enough.
    EXPECT_LT(frames, 48000U);
    EXPECT_EQ(echo.lowpass_states(), (std::array<double, 2>{0.0, 0.0}));
}

TEST(EchoEngine, ResetEmptiesTheLinesAndSettlesTheGlides) {
    EchoEngine echo(EchoEngine::history_layout(100.0F, 48000.0F), 48000.0F,
                    {20.0, 0.5, 0.5, 4500.0, 80.0, false});
    echo.set_wet_tone(200.0, 5000.0, 1.5);
    std::vector<float> left(300, 0.5F);
    std::vector<float> right(300, -0.5F);
    echo.process(left, right);
    // Changed while running, so the glides are under way when the reset comes: 960 frames of extra
    // delay at half a frame each need at least 1920 frames, and only 300 follow.
    echo.configure({40.0, 0.9, 1.0, 4500.0, 80.0, false});
    echo.set_offset_ms(5.0);
    echo.process(left, right);
    // Makes sure there is something to clear, or the checks after the reset would prove nothing.
    ASSERT_FALSE(echo.is_silent());
    echo.reset();
    EXPECT_TRUE(echo.is_silent());
    EXPECT_FALSE(echo.running());
    EXPECT_FALSE(echo.wet_stage().active());
    EXPECT_EQ(echo.current_delay(), echo.target_delay());
    EXPECT_EQ(echo.current_offset(), echo.target_offset());
    // The reset lands on the latest settings, not on those given at construction.
    EXPECT_EQ(echo.current_feedback(), 0.9);
    EXPECT_EQ(echo.current_mix(), 1.0);
    EXPECT_EQ(echo.line(0).position(), 0U);
    EXPECT_EQ(echo.line(1).nonzero_count(), 0U);
    // After a reset the offset takes a new value at once again.
    echo.set_offset_ms(-5.0);
    // -5 ms at 48 kHz is -240 frames, reached without a glide because the engine is no longer
    // running.
    EXPECT_EQ(echo.current_offset(), -240.0);
}

} // namespace
} // namespace delay_echo_engine_test
