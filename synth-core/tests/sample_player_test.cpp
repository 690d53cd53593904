// The sample player: starts, one-shot ends, the loop and its crossfade,
// ping-pong, changed regions, freeze, key presses, reset, and ticks that
// allocate nothing.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/sample/player/sample_player.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {
namespace sample_player_test {

using namespace synth_core;

// `frames` frames at 48 kHz whose value tells the frame (0.001 × j on the
// left, −0.001 × j on the right), so a read at rate 1 on a whole position
// returns the frame.
std::shared_ptr<const PreparedSample> ramp(std::size_t frames, SampleLoopMode edge) {
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        left[j] = 0.001f * static_cast<float>(j);
        // The opposite sign makes swapped channels or a channel used twice show up in every frame
        // but the first.
        right[j] = -left[j];
    }
    const auto buffer = SampleBuffer::create(std::move(left), std::move(right), 48000);
    // A buffer without frames is refused by prepare and leaves value() nothing to return, so
    // frames must be at least 1.
    return PreparedSample::prepare(*buffer, edge).value();
}

SamplePlayerControls mode(SamplePlayMode loop_mode) {
    SamplePlayerControls c;
    c.loop_mode = loop_mode;
    return c;
}

// Ticks once per rate with the gate held high (so only the first frame
// starts) and returns the frames.
std::vector<SamplePlayerFrame> run(SamplePlayer& player, const SamplePlayerControls& c, double rate,
                                   int frames) {
    std::vector<SamplePlayerFrame> out;
    for (int i = 0; i < frames; ++i) {
        // After the controls come the gate, the trigger, the rate and the read offset.
        out.push_back(player.tick(c, true, false, rate, 0.0f));
    }
    return out;
}

std::vector<double> positions(const std::vector<SamplePlayerFrame>& frames) {
    std::vector<double> p;
    for (const SamplePlayerFrame& f : frames) {
        p.push_back(f.position);
    }
    return p;
}

TEST(SamplePlayer, IsSilentUntilStartedAndPlaysTheFramesAtRateOne) {
    // The second argument is the ratio that multiplies the rate; 1.0 lets a rate of 1 step by
    // exactly one frame.
    SamplePlayer player = SamplePlayer::with_sample(ramp(10, SampleLoopMode::Clamp), 1.0);
    EXPECT_EQ(player.region_start, 0U);
    // Before the first tick the region is the whole sample. Its end is exclusive: the last frame
    // of 10 is 9.
    EXPECT_EQ(player.region_end, 10U);
    const SamplePlayerFrame idle =
        player.tick(mode(SamplePlayMode::OneShot), false, false, 1.0, 0.0f);
    EXPECT_EQ(idle, (SamplePlayerFrame{0.0, 0.0f, 0.0f, false}));
    EXPECT_FALSE(player.started);
    // The idle tick saw a low gate, so the first tick of this run sees a rising edge and starts at
    // frame 0.
    const auto frames = run(player, mode(SamplePlayMode::OneShot), 1.0, 3);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].position, static_cast<double>(i));
        // Prepared frames are stored in steps of 1/16777216, about 6e-8, so the values can differ
        // slightly from the ramp.
        EXPECT_NEAR(frames[i].left, 0.001 * i, 1e-7);
        EXPECT_NEAR(frames[i].right, -0.001 * i, 1e-7);
    }
}

TEST(SamplePlayer, AOneShotFinishesOneFrameLateEitherWay) {
    struct Case {
        double rate;
        std::vector<double> positions; // the frames read, then the silent one
    };
    const Case cases[] = {
        {1.0, {0.0, 1.0, 2.0, 3.0, 4.0}},
        // A negative speed starts at the region's last frame and finishes below its start.
        {-1.0, {3.0, 2.0, 1.0, 0.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SamplePlayer player = SamplePlayer::with_sample(ramp(4, SampleLoopMode::Clamp), 1.0);
        // Six ticks are one more than the expected positions, which leaves a tick after the finish
        // to check.
        const auto frames = run(player, mode(SamplePlayMode::OneShot), c.rate, 6);
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].position, c.positions[i]);
            const bool last = i + 1 == c.positions.size();
            // The finish is reported on the first position outside the region, not on the last
            // audible frame. At rate 1 frame 3 is still heard, and position 4, the exclusive end,
            // is silent and finished.
            EXPECT_EQ(frames[i].finished, last);
            if (last) {
                EXPECT_EQ(frames[i].left, 0.0f);
                EXPECT_EQ(frames[i].right, 0.0f);
            } else {
                EXPECT_NEAR(frames[i].left, 0.001 * c.positions[i], 1e-7);
            }
        }
        // The sixth tick still has the gate high, but without a new edge it does not restart, so
        // the position stays at 4 or -1.
        EXPECT_TRUE(frames.back().finished);
        EXPECT_EQ(frames.back().position, c.positions.back()); // silent, no advance
    }
}

TEST(SamplePlayer, StartsAtTheOffsetOfTheRegion) {
    struct Case {
        float start;
        float end;
        float offset;
        double rate;
        double position;
    };
    // L is the last frame less the first, so region 20 … 60 has L = 39. Forward, an offset of 0.25
    // gives 20 + 9.75 = 29.75. Backward the fraction is 1 - 0.25, giving 20 + 29.25 = 49.25. A NaN
    // offset counts as 0, and 7 is limited to 1, which is the last frame, 59.
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, 1.0, 49.5},                                     // s + L × u, L = 99
        {0.0f, 1.0f, 0.5f, -1.0, 49.5},   {0.2f, 0.6f, 0.25f, 1.0, 29.75}, // region 20 … 60
        {0.2f, 0.6f, 0.25f, -1.0, 49.25}, {0.2f, 0.6f, NAN, 1.0, 20.0},
        {0.2f, 0.6f, 7.0f, 1.0, 59.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " " << c.end << " " << c.offset);
        SamplePlayer player = SamplePlayer::with_sample(ramp(100, SampleLoopMode::Clamp), 1.0);
        SamplePlayerControls controls;
        controls.start = c.start;
        controls.end = c.end;
        controls.start_offset = c.offset;
        // Region bounds are whole frames, so 0.2f, which is not exactly 0.2, still gives 20 and
        // the positions can be compared exactly.
        EXPECT_EQ(player.tick(controls, true, false, c.rate, 0.0f).position, c.position);
        // Travel is the distance of the start position from the region start, for a backward start
        // too: 49.25 - 20 = 29.25. The step taken in this tick is not in it.
        EXPECT_EQ(player.travel, c.position - player.region_start);
    }
}

TEST(SamplePlayer, TheStartDecision) {
    struct Case {
        const char* what;
        bool armed;
        bool started;
        bool previous_gate;
        bool gate;
        bool previous_trigger;
        bool trigger;
        bool retrigger;
        bool starts;
    };
    // A rising trigger starts in every state. A rising gate or an armed key press starts only a
    // player that has not started yet, unless retrigger is on. Levels that are merely held start
    // nothing, even with retrigger.
    const Case cases[] = {
        {"gate edge, first start", false, false, false, true, false, false, false, true},
        {"gate edge after a start", false, true, false, true, false, false, false, false},
        {"gate edge after a start, retrigger", false, true, false, true, false, false, true, true},
        {"gate held", false, false, true, true, false, false, true, false},
        {"trigger edge", false, true, true, true, false, true, false, true},
        {"trigger held", false, true, false, false, true, true, true, false},
        {"armed, not started", true, false, false, false, false, false, false, true},
        {"armed after a start", true, true, false, false, false, false, false, false},
        {"armed after a start, retrigger", true, true, false, false, false, false, true, true},
        {"armed after a start, trigger edge", true, true, false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SamplePlayer player = SamplePlayer::with_sample(ramp(100, SampleLoopMode::Clamp), 1.0);
        player.armed = c.armed;
        player.started = c.started;
        // 40 differs from the start position 49.5 = 0.5 × 99 set up below, so the position of the
        // frame alone tells whether this tick started the player.
        player.position = 40.0;
        player.travel = 40.0;
        player.previous_gate = c.previous_gate;
        player.previous_trigger = c.previous_trigger;
        SamplePlayerControls controls;
        controls.retrigger = c.retrigger;
        controls.start_offset = 0.5f;
        const SamplePlayerFrame frame = player.tick(controls, c.gate, c.trigger, 1.0, 0.0f);
        // A player that does not start reports 40 unchanged, also when it was not running at all.
        EXPECT_EQ(frame.position, c.starts ? 49.5 : 40.0);
        // This asks only that a start leaves the player started; the cases without a start may
        // have either value.
        EXPECT_TRUE(player.started || !c.starts);
        // One tick uses up the key press even if it starts nothing, so it cannot cause a start
        // later, for example once retrigger is turned on.
        EXPECT_FALSE(player.armed);
        // The levels are stored whether or not the tick starts, because the next tick finds its
        // edges by comparing against them.
        EXPECT_EQ(player.previous_gate, c.gate);
        EXPECT_EQ(player.previous_trigger, c.trigger);
    }
}

TEST(SamplePlayer, AKeyPressStartsOnlyAPlayerWithoutAGateConnection) {
    SamplePlayer unconnected = SamplePlayer::with_sample(ramp(50, SampleLoopMode::Clamp), 1.0);
    // The argument tells whether the gate is connected. The press itself only arms the player; the
    // next tick makes the start, here with gate and trigger both low.
    unconnected.press_key(false);
    EXPECT_TRUE(unconnected.armed);
    (void)unconnected.tick(mode(SamplePlayMode::OneShot), false, false, 1.0, 0.0f);
    EXPECT_TRUE(unconnected.started);
    EXPECT_FALSE(unconnected.armed);

    SamplePlayer connected = SamplePlayer::with_sample(ramp(50, SampleLoopMode::Clamp), 1.0);
    // With a connected gate the press is ignored, and only the gate edge further down starts the
    // player.
    connected.press_key(true);
    EXPECT_FALSE(connected.armed);
    (void)connected.tick(mode(SamplePlayMode::OneShot), false, false, 1.0, 0.0f);
    EXPECT_FALSE(connected.started);
    (void)connected.tick(mode(SamplePlayMode::OneShot), true, false, 1.0, 0.0f);
    EXPECT_TRUE(connected.started);
}

TEST(SamplePlayer, TheLoopCrossfadeLengthIsLimitedToHalfTheRegion) {
    struct Case {
        float ms;
        double frames;
    };
    // At 48000 frames a second 10 ms are 480 frames. 30 ms would be 1440 and is cut to 500, half
    // of the 1000 frame region. Zero, negative and NaN lengths give no crossfade.
    const Case cases[] = {{10.0f, 480.0}, {30.0f, 500.0}, {0.0f, 0.0},
                          {-5.0f, 0.0},   {NAN, 0.0},     {1.0e6f, 500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(SamplePlayer::crossfade_frames(48000, c.ms, 0, 1000), c.frames);
        // The loop wraps from its end onto s + X.
        SamplePlayer player = SamplePlayer::with_sample(ramp(1000, SampleLoopMode::Periodic), 1.0);
        SamplePlayerControls controls = mode(SamplePlayMode::ForwardLoop);
        controls.crossfade = c.ms;
        // An offset of 1 starts on the last frame, 999, so the very next tick shows the wrap.
        controls.start_offset = 1.0f;
        EXPECT_EQ(player.tick(controls, true, false, 1.0, 0.0f).position, 999.0);
        // The step leads to 1000, and the loop repeats every 1000 - X frames. With X = 480 that is
        // 1000 - 520 = 480. The first X frames were already mixed in during the seam and would
        // otherwise be heard twice.
        EXPECT_EQ(player.tick(controls, true, false, 1.0, 0.0f).position, c.frames);
    }
}

TEST(SamplePlayer, TheForwardSeamMixesThePartnerFromTheRegionStart) {
    const auto sample = ramp(1000, SampleLoopMode::Periodic);
    SamplePlayer player = SamplePlayer::with_sample(sample, 1.0);
    SamplePlayerControls controls = mode(SamplePlayMode::ForwardLoop);
    controls.crossfade = 10.0f; // X = 480
    controls.crossfade_curve = 0.0f;
    (void)player.tick(controls, true, false, 1.0, 0.0f);
    // The seam covers the last X frames and so begins at 1000 - 480 = 520. The position is set by
    // hand after the starting tick; the gate stays high, so the next tick sees no edge and keeps
    // it.
    player.position = 640.0;
    const SamplePlayerFrame at = player.tick(controls, true, false, 1.0, 0.0f);
    ASSERT_EQ(at.position, 640.0);
    // depth 120, t = 0.25, linear w = 0.25: the partner is frame 120.
    const StereoFrame current = sample->read_stereo(640.0, 1.0);
    const StereoFrame partner = sample->read_stereo(120.0, 1.0);
    // The mix is formed in double and rounded to float once. The same order here allows an exact
    // comparison.
    EXPECT_EQ(at.left,
              static_cast<float>(double(partner.left) * 0.25 + double(current.left) * 0.75));
    EXPECT_EQ(at.right,
              static_cast<float>(double(partner.right) * 0.25 + double(current.right) * 0.75));
    // Before the seam nothing is mixed.
    player.position = 519.0;
    EXPECT_EQ(player.tick(controls, true, false, 1.0, 0.0f).left,
              sample->read_stereo(519.0, 1.0).left);
}

TEST(SamplePlayer, ABackwardLoopWrapsBelowTheStartOntoTheEndSide) {
    SamplePlayer player = SamplePlayer::with_sample(ramp(1000, SampleLoopMode::Periodic), 1.0);
    SamplePlayerControls controls = mode(SamplePlayMode::ForwardLoop);
    controls.crossfade = 10.0f;   // X = 480, period 520
    controls.start_offset = 1.0f; // backward: fraction 0, the region start
    EXPECT_EQ(player.tick(controls, true, false, -1.0, 0.0f).position, 0.0);
    // The step leads to -1, and adding the period of 520 gives 519. Adding the full 1000 would
    // land at 999, inside the seam.
    EXPECT_EQ(player.tick(controls, true, false, -1.0, 0.0f).position, 520.0 - 1.0);
}

TEST(SamplePlayer, PingPongTravelsBackAndForth) {
    SamplePlayer player = SamplePlayer::with_sample(ramp(5, SampleLoopMode::Clamp), 1.0);
    const auto frames = run(player, mode(SamplePlayMode::PingPong), 1.0, 12);
    // The travel is folded at L = 4 and repeats every 2 × 4 = 8 frames, so neither turning frame
    // is played twice. Travel 5, for example, reads 8 - 5 = 3, and travel 8 is back at 0.
    EXPECT_EQ(positions(frames), (std::vector<double>{0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3}));
    EXPECT_FALSE(frames.back().finished);
}

TEST(SamplePlayer, PingPongOverOneFrameHoldsItsStart) {
    SamplePlayer player = SamplePlayer::with_sample(ramp(100, SampleLoopMode::Clamp), 1.0);
    SamplePlayerControls controls = mode(SamplePlayMode::PingPong);
    controls.start = 0.5f;
    // With one frame L is 0, and so is the length of the round trip. A remainder by that length
    // would be NaN, so this case needs its own answer: the region start at any rate.
    controls.end = 0.505f; // region 50 … 51
    for (const double rate : {1.0, 3.5, -2.0}) {
        SCOPED_TRACE(rate);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(player.tick(controls, true, false, rate, 0.0f).position, 50.0);
        }
    }
}

TEST(SamplePlayer, AChangedRegionClampsAndABackwardRunStaysBackward) {
    SamplePlayer player = SamplePlayer::with_sample(ramp(100, SampleLoopMode::Clamp), 1.0);
    SamplePlayerControls controls = mode(SamplePlayMode::PingPong);
    // Whole sample, L = 99: travel 150 is the way back at position 48.
    (void)player.tick(controls, true, false, 1.0, 0.0f);
    // Travel and position are set together because they describe one state: 2 × 99 - 150 = 48.
    player.travel = 150.0;
    player.position = 48.0;
    controls.end = 0.5f; // region 0 … 50, L = 49
    const SamplePlayerFrame moved = player.tick(controls, true, false, 1.0, 0.0f);
    EXPECT_EQ(moved.position, 48.0);
    // Position 48 alone does not tell the direction. In the new region it is travel 48 on the way
    // out, or 98 - 48 = 50 on the way back. The second is chosen, and the step makes it 51.
    EXPECT_EQ(player.travel, 2.0 * 49.0 - 48.0 + 1.0); // kept backward, then advanced
    // Travel 51 folds to 98 - 51 = 47, so the run goes on downwards. Keeping the old travel of 150
    // would have made it jump.
    EXPECT_EQ(player.position, 47.0);

    // A one-shot past the new end is brought back to its last frame.
    SamplePlayer shot = SamplePlayer::with_sample(ramp(100, SampleLoopMode::Clamp), 1.0);
    SamplePlayerControls one = mode(SamplePlayMode::OneShot);
    (void)shot.tick(one, true, false, 1.0, 0.0f);
    shot.position = 80.0;
    one.end = 0.5f;
    // The player reads the last frame, 49, instead of treating position 80 as already finished.
    EXPECT_EQ(shot.tick(one, true, false, 1.0, 0.0f).position, 49.0);
}

TEST(SamplePlayer, FreezeRepeatsThePositionAndStillCrossfades) {
    const auto sample = ramp(1000, SampleLoopMode::Periodic);
    SamplePlayer player = SamplePlayer::with_sample(sample, 1.0);
    SamplePlayerControls controls = mode(SamplePlayMode::ForwardLoop);
    controls.crossfade = 10.0f;
    controls.crossfade_curve = 0.0f; // linear, so that w is exactly t
    (void)player.tick(controls, true, false, 1.0, 0.0f);
    // Freeze is turned on after the starting tick, so it holds a running player.
    controls.freeze = true;
    player.position = 760.0; // depth 240 of 480: t = 0.5
    const float plain = sample->read_stereo(760.0, 1.0).left;
    const float partner = sample->read_stereo(240.0, 1.0).left;
    // The frames are about 0.76 and 0.24, which mix to about 0.5.
    const float expected = static_cast<float>(double(partner) * 0.5 + double(plain) * 0.5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const SamplePlayerFrame frame = player.tick(controls, true, false, 1.0, 0.0f);
        EXPECT_EQ(frame.position, 760.0);
        EXPECT_EQ(frame.left, expected);
        // Without this check the test would also pass if the seam made no difference to the value.
        EXPECT_NE(frame.left, plain);
    }
}

TEST(SamplePlayer, TheReadOffsetMovesTheReadNotThePosition) {
    // 101 frames give L = 100, so an offset of 0.25 falls on the whole frame 25.
    const auto sample = ramp(101, SampleLoopMode::Clamp);
    SamplePlayer player = SamplePlayer::with_sample(sample, 1.0);
    const SamplePlayerFrame frame =
        player.tick(mode(SamplePlayMode::OneShot), true, false, 1.0, 0.25f);
    EXPECT_EQ(frame.position, 0.0);
    EXPECT_EQ(frame.left, sample->read_stereo(25.0, 1.0).left); // 0.25 × L, L = 100
    SamplePlayer wild = SamplePlayer::with_sample(sample, 1.0);
    // A NaN offset reads as if it were 0.
    EXPECT_EQ(wild.tick(mode(SamplePlayMode::OneShot), true, false, 1.0, NAN).left,
              sample->read_stereo(0.0, 1.0).left);
}

TEST(SamplePlayer, TheIncrementIsTheClampedRateTimesTheRatio) {
    struct Case {
        double rate;
        double ratio;
        double step;
    };
    // The third case shows the limit of the rate: 1.0e9 must be cut to 1.0e6 for the product with
    // 1.0e-6 to be 1. NaN and infinity are not cut to the limit but give a step of 0, so the
    // position stays finite.
    const Case cases[] = {{1.0, 0.5, 0.5},
                          {2.0, 44100.0 / 48000.0, 2.0 * (44100.0 / 48000.0)},
                          {1.0e9, 1.0e-6, 1.0},
                          {NAN, 1.0, 0.0},
                          {INFINITY, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SamplePlayer player = SamplePlayer::with_sample(ramp(100, SampleLoopMode::Clamp), c.ratio);
        (void)player.tick(mode(SamplePlayMode::OneShot), true, false, c.rate, 0.0f);
        // The player starts at 0, so after one tick its position is the step itself.
        EXPECT_EQ(player.position, c.step);
    }
}

TEST(SamplePlayer, AResetReturnsTheConstructedState) {
    const auto sample = ramp(100, SampleLoopMode::Clamp);
    SamplePlayer player = SamplePlayer::with_sample(sample, 0.75);
    // The copy is taken before any tick and serves as the reference for the reset.
    const SamplePlayer fresh = player;
    SamplePlayerControls controls = mode(SamplePlayMode::PingPong);
    controls.start = 0.3f;
    (void)run(player, controls, 1.0, 5);
    // The press leaves the player armed, so reset has that flag to clear as well as the run state,
    // the region and the mode.
    player.press_key(false);
    player.reset();
    EXPECT_EQ(player.position, fresh.position);
    EXPECT_EQ(player.travel, fresh.travel);
    EXPECT_EQ(player.region_start, fresh.region_start);
    EXPECT_EQ(player.region_end, fresh.region_end);
    EXPECT_EQ(player.loop_mode, fresh.loop_mode);
    // The ratio and the sample belong to the construction, not to the run, so reset must keep
    // them. 0.75 would expose a return to a ratio of 1.
    EXPECT_EQ(player.rate_ratio, 0.75);
    EXPECT_FALSE(player.started || player.finished || player.armed || player.previous_gate ||
                 player.previous_trigger);
    EXPECT_EQ(player.sample, sample);
}

TEST(SamplePlayer, LoopModeControlValues) {
    struct Case {
        float control;
        SamplePlayMode mode;
    };
    // Fractions are cut off: 0.99 is still mode 0 and 1.7 is mode 1. Everything from 2 up is
    // ping-pong, everything below 1 is a one-shot, and so is NaN. Converting NaN or infinity to an
    // integer is undefined in C++, so these values must be handled before a conversion.
    const Case cases[] = {
        {NAN, SamplePlayMode::OneShot},       {-3.0f, SamplePlayMode::OneShot},
        {0.0f, SamplePlayMode::OneShot},      {0.99f, SamplePlayMode::OneShot},
        {1.0f, SamplePlayMode::ForwardLoop},  {1.7f, SamplePlayMode::ForwardLoop},
        {2.0f, SamplePlayMode::PingPong},     {254.5f, SamplePlayMode::PingPong},
        {1.0e9f, SamplePlayMode::PingPong},   {INFINITY, SamplePlayMode::PingPong},
        {-INFINITY, SamplePlayMode::OneShot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(SamplePlayerControls::loop_mode_of(c.control), c.mode);
    }
}

TEST(SamplePlayer, TicksAllocateNothing) {
    // Building the ramp and preparing it allocate, so this happens outside the counted block.
    SamplePlayer player = SamplePlayer::with_sample(ramp(3000, SampleLoopMode::Periodic), 0.9);
    SamplePlayerControls controls = mode(SamplePlayMode::ForwardLoop);
    controls.crossfade = 20.0f;
    // The sum uses every result, and its final check would catch a NaN or infinity from any tick.
    float sink = 0.0f;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int i = 0; i < 4000; ++i) {
            // The mode values run 0, 1, 2 and 0 again, each for 1000 ticks, so the mode changes
            // while the player is running.
            controls.loop_mode = static_cast<SamplePlayMode>((i / 1000) % 3);
            // The trigger is high for single ticks at 0, 700, 1400 and so on, each a rising edge
            // that restarts the player. The rate climbs from 1.0 to 4.999, so the count covers
            // many speeds as well as starts and wraps.
            sink += player.tick(controls, true, i % 700 == 0, 1.0 + 0.001 * i, 0.0f).left;
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace sample_player_test
} // namespace
