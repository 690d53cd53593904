// Transitions: easing curves, legs from the current value, jumps, the
// distance-scaled length, the settled threshold and the repaint while moving.
#include <quira_kit/animation/transition.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quira_kit {
namespace {
namespace transition_test {

// Checks eased transitions at three levels: the easing curves, the stored leg advanced with
// explicit times, and the host calls that take their time from driven frames. A leg is kept in
// KitMemory under an id, so successive calls with the same memory form one story and their order
// matters. The first call only sets the resting value, a new target then starts a leg, and later
// times sample it. The key is the button's id extended with the name that the host calls use too.
const Id tween = Id::of("btn-play").with("quira-transition");

// Fixes key and curve so that a test shows only target and time. Calls on one memory continue the
// same leg.
TransitionSample step(KitMemory& memory, float target, double now, float duration = 0.1f,
                      bool distance_scaled = false, bool instant = false) {
    return update_transition(memory, tween, target, now, duration, Easing::EaseOutCubic,
                             distance_scaled, instant);
}

TEST(Ease, CurvesClampAndRejectNonFiniteProgress) {
    struct Case {
        Easing easing;
        float t;
        float eased;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // EaseOutCubic at 0.5 is 1 - 0.5^3 = 0.875, and Smoothstep at 0.25 is 0.0625 * (3 - 0.5) =
    // 0.15625. Progress outside 0 to 1 is clamped, NaN counts as 0, and byte 7, which names no
    // curve, gives Smoothstep.
    const std::vector<Case> cases{
        {Easing::Linear, 0.25f, 0.25f},     {Easing::EaseOutCubic, 0.5f, 0.875f},
        {Easing::Smoothstep, 0.5f, 0.5f},   {Easing::Smoothstep, 0.25f, 0.15625f},
        {Easing::EaseOutCubic, 2.0f, 1.0f}, {Easing::Linear, -1.0f, 0.0f},
        {Easing::EaseOutCubic, nan, 0.0f},  {easing_from_byte(7), 0.25f, 0.15625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.easing) << " at " << c.t);
        EXPECT_FLOAT_EQ(ease(c.easing, c.t), c.eased);
    }
    EXPECT_EQ(easing_from_byte(0), Easing::Linear);
    EXPECT_EQ(easing_from_byte(1), Easing::EaseOutCubic);
}

TEST(UpdateTransition, AFirstCallReturnsItsTargetAtRest) {
    KitMemory memory;
    const TransitionSample first = step(memory, 0.4f, 2.0);
    EXPECT_EQ(first.value, 0.4f);
    EXPECT_FALSE(first.animating);
}

TEST(UpdateTransition, EaseOutCubicReachesSevenEighthsHalfway) {
    KitMemory memory;
    // Without this call the next one would be the first, and would return 1 at rest instead of
    // starting a leg.
    step(memory, 0.0f, 0.0);
    EXPECT_TRUE(step(memory, 1.0f, 1.0).animating);
    const TransitionSample halfway = step(memory, 1.0f, 1.05);
    EXPECT_FLOAT_EQ(halfway.value, 0.875f);
    EXPECT_TRUE(halfway.animating);
    const TransitionSample done = step(memory, 1.0f, 1.1);
    // Exact equality: at the end the value is the target itself, not a rounded result of the
    // curve.
    EXPECT_EQ(done.value, 1.0f);
    EXPECT_FALSE(done.animating);
}

TEST(UpdateTransition, DistanceScalingShortensAHalfLeg) {
    KitMemory memory;
    step(memory, 0.0f, 0.0, 0.1f, true);
    // The distance is 0.5, so the leg lasts 0.5 * 0.1 = 0.05 s and ends at 1.05.
    step(memory, 0.5f, 1.0, 0.1f, true);
    EXPECT_TRUE(step(memory, 0.5f, 1.049, 0.1f, true).animating);
    const TransitionSample end = step(memory, 0.5f, 1.05, 0.1f, true);
    EXPECT_EQ(end.value, 0.5f);
    EXPECT_FALSE(end.animating) << "0 to 0.5 lasts 0.05 s";

    // Linear makes the duration readable from the value. At 0.05 s, half of 0.1 s gives 1.0 of 2;
    // a length scaled up to 0.2 s would give 0.5.
    KitMemory far;
    update_transition(far, tween, 0.0f, 0.0, 0.1f, Easing::Linear, true, false);
    update_transition(far, tween, 2.0f, 1.0, 0.1f, Easing::Linear, true, false);
    EXPECT_FLOAT_EQ(
        update_transition(far, tween, 2.0f, 1.05, 0.1f, Easing::Linear, true, false).value, 1.0f)
        << "a distance above 1 takes the full duration";
}

TEST(UpdateTransition, ANewTargetContinuesFromTheCurrentValue) {
    KitMemory memory;
    step(memory, 0.0f, 0.0);
    step(memory, 1.0f, 1.0);
    const float turning = step(memory, 1.0f, 1.05).value; // 0.875
    // Same time, other target: the value must not jump, so the new leg starts from 0.875 and not
    // from 1.
    const TransitionSample back = step(memory, 0.0f, 1.05);
    EXPECT_FLOAT_EQ(back.value, turning);
    EXPECT_TRUE(back.animating);
    // Halfway through the new leg 0.875 of the way is done, leaving 0.875 * 0.125 = 0.109375.
    EXPECT_FLOAT_EQ(step(memory, 0.0f, 1.1).value, 0.875f * 0.125f)
        << "the new leg runs from 0.875 toward 0";
}

TEST(UpdateTransition, JumpsWhenThereIsNoTimeToMove) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float duration;
        bool instant;
    };
    // An infinite duration belongs here as well: progress would stay at 0 and the value would
    // never arrive, so it is treated like no duration.
    for (const Case& c : {Case{"zero duration", 0.0f, false}, Case{"NaN duration", nan, false},
                          Case{"negative duration", -0.1f, false},
                          Case{"infinite duration", std::numeric_limits<float>::infinity(), false},
                          Case{"instant", 0.1f, true}}) {
        SCOPED_TRACE(c.name);
        KitMemory memory;
        step(memory, 0.0f, 0.0, c.duration, false, c.instant);
        const TransitionSample jumped = step(memory, 1.0f, 1.0, c.duration, false, c.instant);
        EXPECT_EQ(jumped.value, 1.0f);
        EXPECT_FALSE(jumped.animating);
    }
}

TEST(UpdateTransition, AStartInTheFutureJumps) {
    KitMemory memory;
    step(memory, 0.0f, 5.0);
    step(memory, 1.0f, 5.0);
    // The leg started at 5.0 and the clock now reads 4.0. Elapsed time would be negative, so the
    // value goes straight to the target.
    const TransitionSample backwards = step(memory, 1.0f, 4.0);
    EXPECT_EQ(backwards.value, 1.0f);
    EXPECT_FALSE(backwards.animating);
}

TEST(UpdateTransition, NonFiniteTargetAndTimeCountAsZero) {
    KitMemory memory;
    const TransitionSample sample = update_transition(
        memory, tween, std::numeric_limits<float>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), 0.1f, Easing::Linear, false, false);
    EXPECT_EQ(sample.value, 0.0f);
    EXPECT_FALSE(sample.animating);
}

TEST(TransitionState, SettlesAtTheThreshold) {
    // A Linear leg from 0 to 1 over 1 s makes progress equal to time. With 4e-8 left it still
    // moves; with 3e-8 left it counts as arrived and returns exactly 1.
    const TransitionState leg{0.0, 0.0f, 1.0f, 1.0f, Easing::Linear, false};
    EXPECT_TRUE(leg.sample(0.99999996).animating);
    EXPECT_FALSE(leg.sample(0.99999997).animating);
    EXPECT_EQ(leg.sample(0.99999997).value, 1.0f);
}

TEST(TransitionValue, AsksForFramesOnlyWhileMoving) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    const Id button = Id::of("btn-play");
    const auto hover = [&](float target, bool instant) {
        // target and instant are captured by copy because they are hover's parameters and are gone
        // when the driver runs the returned body.
        return [&, target, instant](Host& h) {
            transition_value(h, Easing::EaseOutCubic, button, instant, true, 0.1f, target);
        };
    };
    EXPECT_TRUE(driver.frame(hover(0.0f, false)).repaint.is_idle());
    EXPECT_TRUE(driver.frame(hover(1.0f, false)).repaint.now);
    // Longer than the 0.1 s leg, so the next frame finds it finished and must stop asking for
    // repaints.
    driver.advance(0.2);
    EXPECT_TRUE(driver.frame(hover(1.0f, false)).repaint.is_idle()) << "at rest again";
    EXPECT_TRUE(driver.frame(hover(0.0f, true)).repaint.is_idle()) << "reduced motion jumps";
    // The jump is also stored: the leg under the button's derived key now ends at 0, so a later
    // frame continues from there.
    EXPECT_EQ(host.memory().get<TransitionState>(button.with("quira-transition"))->to, 0.0f);

    const FrameOutcome nan_duration = driver.frame([&](Host& h) {
        const TransitionSample sample =
            transition_value(h, Easing::EaseOutCubic, button, false, true, std::nanf(""), 1.0f);
        EXPECT_EQ(sample.value, 1.0f);
    });
    EXPECT_TRUE(nan_duration.repaint.is_idle()) << "a NaN duration jumps without a frame";
}

TEST(AnimateTransition, HalfwayThroughAnEaseOutCubicLegIsSevenEighths) {
    Host host;
    // Frames are 0.05 s apart, so the three frames with target 1 fall at the start, the middle and
    // the end of a 0.1 s leg.
    SimulatedDriver driver(host, ImVec2(320, 240), 0.05);
    const Id button = Id::of("btn-play");
    // Starts outside the range of the leg, so the first check fails if the frame body never ran.
    float value = -1.0f;
    const auto hover = [&](float target) {
        return driver.frame([&](Host& h) {
            value = animate_transition(h, button, Easing::EaseOutCubic, false, false, 0.1f, target);
        });
    };
    hover(0.0f);
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(hover(1.0f).repaint.now);
    EXPECT_EQ(value, 0.0f) << "the leg starts now";
    EXPECT_TRUE(hover(1.0f).repaint.now);
    EXPECT_FLOAT_EQ(value, 0.875f) << "0.05 s into 0.1 s";
    EXPECT_TRUE(hover(1.0f).repaint.is_idle());
    EXPECT_EQ(value, 1.0f);
}

} // namespace transition_test
} // namespace
} // namespace quira_kit
