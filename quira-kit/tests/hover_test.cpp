// Hover smoothing from time: first hover at once, rates 18 and 13 per second,
// a pause counted as at most 0.08 s, the snap within 0.004.
#include <quira_kit/animation/hover.hpp>

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quira_kit {
namespace {
namespace hover_test {

// Checks hover easing at two levels that share their stored state. `smooth_hover` is given the
// time and keeps a track in KitMemory under an id; `hover_fade` runs inside a host's frame, takes
// its time from there, stores its track under the link's id extended with "dk-hover", and asks for
// repaints while the value moves.
const Id row = Id::of("link-web").with("dk-hover");

TEST(SmoothHover, AFirstStepReturnsItsTarget) {
    KitMemory memory;
    // With no track stored there is nothing to ease from, so each id's first call lands on its
    // target.
    EXPECT_EQ(smooth_hover(memory, row, 1.0f, 3.0, true), 1.0f);
    EXPECT_EQ(smooth_hover(memory, Id::of("other"), 0.0f, 3.0, false), 0.0f);
}

TEST(SmoothHover, APauseCountsAsAtMostEightyMilliseconds) {
    KitMemory memory;
    // Stores the starting point: value 0 at time 0. The 5 s until the next call are then cut to
    // 0.08 s.
    smooth_hover(memory, row, 0.0f, 0.0, false);
    const float value = smooth_hover(memory, row, 1.0f, 5.0, true);
    EXPECT_NEAR(value, 0.76307f, 1e-5f); // 1 - exp(-18 * 0.08)
}

TEST(SmoothHover, LeavingFadesAtThirteenPerSecondAndSnapsToZero) {
    KitMemory memory;
    smooth_hover(memory, row, 1.0f, 0.0, true);
    const double step = 1.0 / 60.0;
    EXPECT_NEAR(smooth_hover(memory, row, 0.0f, step, false), std::exp(-13.0 * step), 1e-6);
    float previous = 1.0f;
    // Starts at 2 because the check above already took the step at 1/60 s.
    int frame = 2;
    float value = 0.0f;
    do {
        value = smooth_hover(memory, row, 0.0f, frame * step, false);
        ASSERT_LT(value, previous);
        previous = value;
        ++frame;
    } while (value != 0.0f && frame < 200);
    // Decay alone would never reach zero. After 26 steps exp(-13 * 26 / 60) is about 0.0036, under
    // the 0.004 limit, so the value snaps to 0 and the loop ends well before 40.
    EXPECT_EQ(value, 0.0f) << "reaches exactly the target";
    EXPECT_LT(frame, 40);
}

TEST(SmoothHover, TimeGoingBackwardsMovesNothing) {
    KitMemory memory;
    smooth_hover(memory, row, 0.0f, 10.0, false);
    EXPECT_EQ(smooth_hover(memory, row, 1.0f, 9.0, true), 0.0f);
    // Progress at 9.05 shows that the backward call moved the stored time to 9.0; measured from
    // 10.0, the step would still be negative.
    EXPECT_GT(smooth_hover(memory, row, 1.0f, 9.05, true), 0.0f)
        << "the step is measured from the last update";
}

TEST(HoverFade, AsksForFramesUntilItSettles) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    const Id link = Id::of("link-web");
    float value = -1.0f;
    // This frame at rest stores the track, so the next one fades from 0 over 1/60 s instead of
    // jumping to its target.
    EXPECT_TRUE(
        driver.frame([&](Host& h) { value = hover_fade(h, link, false); }).repaint.is_idle());
    EXPECT_EQ(value, 0.0f);
    const FrameOutcome rising = driver.frame([&](Host& h) { value = hover_fade(h, link, true); });
    EXPECT_TRUE(rising.repaint.now);
    EXPECT_NEAR(value, 1.0f - std::exp(-18.0f / 60.0f), 1e-5f);
    EXPECT_TRUE(host.memory().get<HoverTrack>(link.with("dk-hover")));
    FrameOutcome outcome;
    int frames = 0;
    do {
        outcome = driver.frame([&](Host& h) { value = hover_fade(h, link, true); });
    } while (!outcome.repaint.is_idle() && ++frames < 60);
    EXPECT_EQ(value, 1.0f);
    EXPECT_TRUE(outcome.repaint.is_idle()) << "at rest: no more frames";
}

TEST(HoverFade, ReducedMotionGivesTheTargetAndStoresNothing) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    Theme calm = Theme::light_palette();
    calm.reduced_motion = true;
    const Id link = Id::of("link-priv");
    float value = 0.0f;
    const FrameOutcome outcome = driver.frame([&](Host& h) {
        // The theme has to be installed before the fade in the same pass, as the fade takes the
        // reduced motion setting from it.
        Theme::install(h, calm);
        value = hover_fade(h, link, true);
    });
    EXPECT_EQ(value, 1.0f);
    EXPECT_TRUE(outcome.repaint.is_idle());
    EXPECT_FALSE(host.memory().get<HoverTrack>(link.with("dk-hover")));
}

} // namespace hover_test
} // namespace
} // namespace quira_kit
