// The switch: its size by label and control density, the flip in the frame
// of the click (pointer or keyboard), the knob's slide and its jump under
// reduced motion, and the hidden label as a tooltip.
#include <quira_kit/components/toggle.hpp>

#include "kit_area.hpp"

#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <string>

namespace quira_kit {
namespace {
namespace toggle_test {

// Drives a switch through whole frames and checks its size, its bound value and where the knob is
// painted. show() draws one frame and returns the response, and knob() then reads the circles that
// frame painted. The bool lives in the fixture, so a flip in one frame is what the next frame
// draws. Input given to the driver is seen by the next show(), and a click needs a rectangle from
// an earlier frame, so each interaction begins with a plain draw.
constexpr std::string_view label = "Check automatically";

class Toggles : public KitArea {
protected:
    ButtonResponse show(std::string_view text, bool show_label,
                        ButtonSize size = ButtonSize::Medium) {
        ButtonResponse response;
        frame([&](Host& h) { response = Toggle{text, value, size, show_label, "toggle"}.ui(h); });
        return response;
    }
    // The knob: the white disc the switch paints last of its circles.
    PaintRecord knob() const {
        const std::vector<PaintRecord> discs = of_op(painted("toggle"), PaintOp::FillCircle);
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(discs.size(), 2u) << "shadow and knob";
        // The empty record lets the caller's own check fail in the normal way, where back() on an
        // empty vector would be undefined.
        return discs.empty() ? PaintRecord{} : discs.back();
    }
    // Bound to every switch drawn here and kept between frames within a test.
    bool value = false;
};

TEST_F(Toggles, WidthComesFromTheShownLabelAndHeightFromSizeAndDensity) {
    float label_width = 0;
    frame([&](Host& h) {
        label_width = measure_text(h, TextFace::Proportional, 13, label).extent.x;
    });
    ASSERT_GT(label_width, 0);
    struct Row {
        std::string_view text;
        bool show_label;
        float width;
    };
    // The switch alone is 38 wide. A shown label adds its measured width and 11 more, 49 - 38,
    // while a hidden one adds nothing.
    for (const Row& row : {Row{"", true, 38}, Row{"", false, 38}, Row{label, false, 38},
                           Row{label, true, label_width + 49}}) {
        SCOPED_TRACE(std::string(row.text) + (row.show_label ? " shown" : " hidden"));
        EXPECT_FLOAT_EQ(show(row.text, row.show_label).rect.width(), row.width);
    }
    struct Height {
        ButtonSize size;
        bool comfortable;
        float height;
    };
    // Medium is the size checked under both densities: 24 when compact and 28 when comfortable.
    for (const Height& row :
         {Height{ButtonSize::Small, true, 24}, Height{ButtonSize::Medium, false, 24},
          Height{ButtonSize::Medium, true, 28}, Height{ButtonSize::Large, false, 28},
          Height{ButtonSize::ExtraLarge, false, 34}}) {
        SCOPED_TRACE(static_cast<int>(row.size));
        theme.comfortable = row.comfortable;
        EXPECT_EQ(show("", true, row.size).rect.height(), row.height);
    }
}

TEST_F(Toggles, AClickFlipsTheBoundValueInThatFrameAndTheKnobSlides) {
    ButtonResponse response = show(label, true);
    const float left = response.rect.min.x;
    EXPECT_FLOAT_EQ(knob().geometry[0], left + 12) << "off: the knob at the left";
    driver.input().move_pointer(response.rect.centre());
    driver.input().press(PointerButton::Primary);
    // The frame of the press: the knob shrinks, but the value must not change until the release
    // completes the click.
    response = show(label, true);
    EXPECT_FALSE(value);
    EXPECT_FLOAT_EQ(knob().geometry[2], 6) << "smaller while held";
    driver.input().release(PointerButton::Primary);
    response = show(label, true);
    EXPECT_TRUE(response.clicked);
    EXPECT_TRUE(response.changed);
    EXPECT_TRUE(value);
    EXPECT_EQ(host.widgets().last_frame().back().selected, std::optional<bool>(true))
        << "reported with the new value in the same frame";
    // The value is already true, yet the knob is painted at its old place, because the slide
    // begins in this frame.
    EXPECT_FLOAT_EQ(knob().geometry[0], left + 12) << "the slide starts";
    // Half of the 0.16 s slide. The knob travels 14, from 12 to 26, and here only has to be
    // somewhere between the ends.
    driver.advance(0.08);
    show(label, true);
    EXPECT_GT(knob().geometry[0], left + 12);
    EXPECT_LT(knob().geometry[0], left + 26);
    driver.advance(0.1);
    show(label, true);
    EXPECT_FLOAT_EQ(knob().geometry[0], left + 26) << "on after 0.16 s";
    EXPECT_FALSE(show(label, true).changed) << "changed only in the frame of the click";
}

TEST_F(Toggles, UnderReducedMotionTheKnobJumps) {
    theme.reduced_motion = true;
    // This frame supplies the rectangle to click; the switch is still off.
    const ButtonResponse response = show(label, true);
    click_at(response.rect.centre(), [&](Host& h) {
        Toggle{label, value, ButtonSize::Medium, true, "toggle"}.ui(h);
    });
    EXPECT_TRUE(value);
    EXPECT_FLOAT_EQ(knob().geometry[0], response.rect.min.x + 26);
}

TEST_F(Toggles, SpaceOrEnterOnTheFocusedSwitchFlipsIt) {
    for (const SDL_Keycode key : {SDLK_SPACE, SDLK_RETURN}) {
        SCOPED_TRACE(key);
        // Both keys act on the same bound value, so the second pass flips it back. Comparing with
        // the value before the key works in either direction.
        const bool before = value;
        show(label, true);
        // The Down key moves the focus onto the switch. The focus is checked two frames later and
        // asserted, since the next key would otherwise go nowhere.
        driver.input().press_key(KeyChord{SDLK_DOWN, SDL_SCANCODE_DOWN, {}});
        show(label, true);
        ASSERT_TRUE(show(label, true).focused);
        driver.input().press_key(
            KeyChord{key, key == SDLK_SPACE ? SDL_SCANCODE_SPACE : SDL_SCANCODE_RETURN, {}});
        const ButtonResponse response = show(label, true);
        EXPECT_TRUE(response.changed);
        EXPECT_NE(value, before);
        const std::vector<PaintRecord> rings = of_op(painted("toggle"), PaintOp::StrokeRect);
        ASSERT_FALSE(rings.empty());
        EXPECT_EQ(rings.back().colour, theme.accent) << "the focus ring";
        EXPECT_EQ(rings.back().width, 1.5f);
    }
}

TEST_F(Toggles, AHiddenLabelIsOnlyTheTooltip) {
    ButtonResponse response = show(label, false);
    EXPECT_TRUE(of_op(painted("toggle"), PaintOp::Text).empty());
    driver.input().move_pointer(response.rect.centre());
    // A tooltip appears only after the pointer has rested for a while, so enough frames are drawn
    // to get past the delay.
    for (int i = 0; i < 90; ++i) {
        show(label, false);
    }
    bool tooltip = false;
    for (const ImGuiWindow* window : host.context()->Windows) {
        // ImGui keeps windows in its list after they stop being shown, so the Active flag is
        // needed along with the tooltip one.
        tooltip |= window->Active && (window->Flags & ImGuiWindowFlags_Tooltip) != 0;
    }
    EXPECT_TRUE(tooltip);
    show(label, true);
    ASSERT_EQ(of_op(painted("toggle"), PaintOp::Text).size(), 1u);
    EXPECT_EQ(of_op(painted("toggle"), PaintOp::Text)[0].text, label);
}

} // namespace toggle_test
} // namespace
} // namespace quira_kit
