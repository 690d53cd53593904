// Dialog motion: the "Copied" state for 1.8 s (under reduced motion too),
// the flash only without reduced motion, its outline, and the damped shake
// that nothing in the kit starts.
#include <quira_kit/dialogs/motion.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/color_mix.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quira_kit {
namespace {
namespace dialog_motion_test {

// The copy state is kept per button, under an id derived from this one.
const Id button = Id::of("about-copy");
const Id sheet = Id::of("lutmora-about");

// Frames every 10 ms, so that times are exact multiples of the step.
class DialogMotion : public ::testing::Test {
protected:
    // Runs one frame at an absolute time. Each frame also moves the clock on by 10 ms, so at(1.0)
    // leaves 1.01 and a following at(2.79) advances 1.78. Times within a test must therefore rise
    // by at least one step.
    template <typename Fn>
    FrameOutcome at(double seconds, Fn&& fn) {
        driver.advance(seconds - driver.time());
        return driver.frame([&](Host& h) { fn(h); });
    }

    // The theme is installed in a frame of its own and stays in force for later ones, since at()
    // installs none. That frame uses up one 10 ms step, so tests that need the present time
    // afterwards read driver.time().
    void reduce_motion() {
        Theme theme = Theme::dark_palette();
        theme.reduced_motion = true;
        driver.frame([&](Host& h) { Theme::install(h, theme); });
    }

    // The driver is built on the host, so the host has to be declared first: members are
    // constructed in this order and destroyed in reverse.
    Host host;
    SimulatedDriver driver{host, ImVec2(320, 240), 0.01};
};

TEST_F(DialogMotion, CopiedShowsForOnePointEightSeconds) {
    // Starting the feedback asks for a frame at once, so the changed label appears without waiting
    // for other input.
    EXPECT_TRUE(at(1.0, [](Host& h) { start_copy_feedback(h, button); }).repaint.now);
    // What is stored is the time of the copy, not an end time; the 1.8 s are applied when the
    // state is read.
    EXPECT_EQ(host.memory().get<double>(button.with("dk-copy-t0")), 1.0);

    bool active = false;
    // The copy at 1.0 ends at 2.8, so at 2.79 the label asks to be woken after the 0.01 s that
    // remain, and needs no frames in between.
    const FrameOutcome before_end =
        at(2.79, [&](Host& h) { active = copy_feedback_active(h, button); });
    EXPECT_TRUE(active);
    ASSERT_TRUE(before_end.repaint.after_s);
    EXPECT_NEAR(*before_end.repaint.after_s, 0.01, 1e-9) << "one frame when the label returns";

    // The end is exclusive: at exactly 1.8 s the state is already over, and nothing more is
    // requested.
    const FrameOutcome ended = at(2.8, [&](Host& h) { active = copy_feedback_active(h, button); });
    EXPECT_FALSE(active);
    EXPECT_TRUE(ended.repaint.is_idle());
}

TEST_F(DialogMotion, NoCopyAndAClockThatWentBackShowTheOwnLabel) {
    // Both variables start with the opposite of the expected answer, so the checks fail if the
    // calls do not write them.
    bool active = true;
    std::optional<float> flash = 0.0f;
    at(0.5, [&](Host& h) {
        active = copy_feedback_active(h, button);
        flash = copy_flash_progress(h, button);
    });
    EXPECT_FALSE(active);
    EXPECT_FALSE(flash);

    // The start is written straight into memory because start_copy_feedback stamps the current
    // time and could not produce one that lies ahead of the clock.
    host.memory().store(entry_id(KitEntry::CopyTime, button), 9.0);
    at(1.0, [&](Host& h) {
        active = copy_feedback_active(h, button);
        flash = copy_flash_progress(h, button);
    });
    EXPECT_FALSE(active);
    EXPECT_FALSE(flash);
}

TEST_F(DialogMotion, TheFlashRunsForPointFourSixSeconds) {
    std::optional<float> flash;
    at(1.0, [&](Host& h) {
        start_copy_feedback(h, button);
        flash = copy_flash_progress(h, button);
    });
    // Progress 0 is a running flash that has just begun; an empty optional means there is no flash
    // to paint.
    EXPECT_EQ(flash, 0.0f);
    // 0.23 s of 0.46 s is half way. Unlike the label, the flash changes from frame to frame and so
    // asks for the next one immediately.
    const FrameOutcome halfway = at(1.23, [&](Host& h) { flash = copy_flash_progress(h, button); });
    ASSERT_TRUE(flash);
    EXPECT_NEAR(*flash, 0.5f, 1e-5f);
    EXPECT_TRUE(halfway.repaint.now);
    // The flash ends at 1.46, one step before this frame, while the "Copied" label still has over
    // a second to run.
    at(1.47, [&](Host& h) { flash = copy_flash_progress(h, button); });
    EXPECT_FALSE(flash);
}

TEST_F(DialogMotion, ReducedMotionStillShowsCopiedButNoFlash) {
    reduce_motion();
    bool active = false;
    std::optional<float> flash;
    at(1.0, [&](Host& h) {
        start_copy_feedback(h, button);
        active = copy_feedback_active(h, button);
        flash = copy_flash_progress(h, button);
    });
    EXPECT_TRUE(active);
    EXPECT_FALSE(flash);
    // 1.5 s after the copy is still inside the 1.8 s, so the label's duration is not shortened by
    // reduced motion.
    at(2.5, [&](Host& h) { active = copy_feedback_active(h, button); });
    EXPECT_TRUE(active);
}

TEST(CopyFlash, GrowsAndFadesAroundTheButton) {
    const Rect rect{ImVec2(20, 30), ImVec2(120, 54)};
    const Color success = Theme::dark_palette().success;
    struct Case {
        float progress;
        float grow;
        std::uint8_t opacity;
    };
    // e = 1 - (1 - p)^2; opacity round((1 - e) * 140).
    for (const Case& c : {Case{0.0f, 0.0f, 140}, Case{0.5f, 7.5f, 35}, Case{0.9f, 9.9f, 1}}) {
        SCOPED_TRACE(c.progress);
        PaintRecorder recorder;
        paint_copy_flash(Painter(nullptr, &recorder), rect, c.progress, success);
        ASSERT_EQ(recorder.records().size(), 1u);
        const PaintRecord& outline = recorder.records()[0];
        EXPECT_EQ(outline.op, PaintOp::StrokeRect);
        // Index 0 is the left edge and index 3 the bottom one, so opposite corners are checked.
        // For a growth of 7.5 they are 12.5 and 61.5.
        EXPECT_NEAR(outline.geometry[0], 20.0f - c.grow, 1e-4f);
        EXPECT_NEAR(outline.geometry[3], 54.0f + c.grow, 1e-4f);
        EXPECT_EQ(outline.width, 1.5f);
        EXPECT_EQ(outline.radii, CornerRadii::all(8.0f));
        EXPECT_EQ(outline.align, StrokeAlign::Outside);
        EXPECT_EQ(outline.colour, with_alpha(success, c.opacity));
    }
    // The loop takes its expected colour from with_alpha itself, so this line pins one result to
    // fixed channel values.
    EXPECT_EQ(with_alpha(success, 140), Color::premultiplied(37, 161, 116, 140));
    // At p = 1 the opacity is 0, and the outline is left out rather than recorded as a transparent
    // stroke.
    PaintRecorder ended;
    paint_copy_flash(Painter(nullptr, &ended), rect, 1.0f, success);
    EXPECT_TRUE(ended.records().empty()) << "fully faded at the end";
}

TEST_F(DialogMotion, TheShakeIsDampedAndEndsAtPointThreeTwo) {
    float offset = 1.0f;
    at(0.5, [&](Host& h) { offset = dialog_shake_offset(h, sheet); });
    EXPECT_EQ(offset, 0.0f) << "no start stored: no shake";

    host.memory().store(entry_id(KitEntry::Shake, sheet), 1.0);
    EXPECT_EQ(entry_id(KitEntry::Shake, sheet), sheet.with("dk-shake"));
    // An offset of 0 is also what a sheet without a shake gives; the request for another frame is
    // what shows that this one is running.
    const FrameOutcome start = at(1.0, [&](Host& h) { offset = dialog_shake_offset(h, sheet); });
    EXPECT_EQ(offset, 0.0f) << "sin 0";
    EXPECT_TRUE(start.repaint.now);

    at(1.1, [&](Host& h) { offset = dialog_shake_offset(h, sheet); });
    // The formula is 7.5 sin(2π 4.5 t) e^(−8.5 t) with t = 0.1 s, about 0.99 points.
    const double expected = 7.5 * std::sin(0.9 * std::numbers::pi) * std::exp(-0.85);
    EXPECT_NEAR(offset, expected, 1e-4);
    EXPECT_NEAR(offset, 0.99, 0.005);

    // The shake is cut off at 0.32 s, with that moment included. The bare formula would still give
    // about 0.18 there, so without the cut-off the sheet would go on trembling and asking for
    // frames.
    for (const double when : {1.32, 1.5, 3.0}) {
        const FrameOutcome still =
            at(when, [&](Host& h) { offset = dialog_shake_offset(h, sheet); });
        EXPECT_EQ(offset, 0.0f) << when;
        EXPECT_TRUE(still.repaint.is_idle()) << when;
    }
}

TEST_F(DialogMotion, ReducedMotionHasNoShake) {
    reduce_motion();
    host.memory().store(entry_id(KitEntry::Shake, sheet), driver.time());
    float offset = 1.0f;
    // At 0.1 s a shake would be offset by 0.99, so the zero comes from reduced motion and not from
    // a zero crossing of the sine.
    at(driver.time() + 0.1, [&](Host& h) { offset = dialog_shake_offset(h, sheet); });
    EXPECT_EQ(offset, 0.0f);
}

} // namespace dialog_motion_test
} // namespace
} // namespace quira_kit
