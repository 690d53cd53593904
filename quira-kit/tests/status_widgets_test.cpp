// The text badge, the status chip and the divider: their sizes, tints and
// the chip's pulsing dot.
#include <quira_kit/components/divider.hpp>
#include <quira_kit/components/status_chip.hpp>
#include <quira_kit/components/text_badge.hpp>

#include "kit_area.hpp"

#include <quira_kit/theme/color_mix.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quira_kit {
namespace {
namespace status_widgets_test {

// Draws the text badge, the status chip and the divider one frame at a time and compares what they
// painted with sizes, positions and colours worked out by hand. A test draws inside frame(), then
// reads the result back through painted(), with of_op narrowing the records to one kind of shape.
// The expected colours are taken from the fixture's theme, not from fixed numbers. The records
// describe the frame just drawn, so a test reads them before it calls frame() again.
class StatusWidgets : public KitArea {};

TEST_F(StatusWidgets, ABadgeIsItsTextPlusFourteenBySixTintedInItsRole) {
    struct Row {
        TextRole role;
        // A pointer to member names the slot, so each row pairs a role with a place in the theme
        // and the colour itself is looked up after the frame.
        Color Theme::*colour;
    };
    for (const Row& row :
         {Row{TextRole::Neutral, &Theme::text_muted}, Row{TextRole::Accent, &Theme::accent_text},
          Row{TextRole::Success, &Theme::success}, Row{TextRole::Warning, &Theme::warning},
          Row{TextRole::Danger, &Theme::danger}}) {
        SCOPED_TRACE(static_cast<int>(row.role));
        ButtonResponse response;
        TextRun run;
        ImVec2 known;
        frame([&](Host& h) {
            // Measured in the same frame at size 11, the size the badge's text record must carry
            // below, so the padding is checked without fixing a text width.
            run = measure_text(h, TextFace::Proportional, 11, "v2.4.1");
            known = Text{"v2.4.1", row.role, "badge"}.size(h);
            response = Text{"v2.4.1", row.role, "badge"}.ui(h);
        });
        EXPECT_FLOAT_EQ(response.rect.width(), run.extent.x + 14);
        EXPECT_FLOAT_EQ(response.rect.height(), run.extent.y + 6);
        EXPECT_FLOAT_EQ(known.x, response.rect.width()) << "known before it is drawn";
        EXPECT_FLOAT_EQ(known.y, response.rect.height());
        const Color colour = theme.*row.colour;
        const std::vector<PaintRecord> records = painted("badge");
        ASSERT_EQ(records.size(), 2u);
        // The fill is recorded before the text, which keeps the text on top. It is the role's
        // colour at alpha 20 of 255, premultiplied like the recorded colour.
        EXPECT_EQ(records[0].colour, premultiply(colour.r, colour.g, colour.b, 20));
        EXPECT_EQ(records[0].radii, CornerRadii::all(6));
        EXPECT_EQ(records[1].text, "v2.4.1");
        EXPECT_EQ(records[1].colour, colour);
        EXPECT_EQ(records[1].geometry[2], 11);
    }
}

TEST_F(StatusWidgets, TheChipMakesRoomForItsIconAndLiveDot) {
    EXPECT_EQ(status_chip_width(40, false, false), 56);
    // Text 40 plus 16 of padding is 56. Icon and dot add 16 and 13, so 56 + 29 = 85; the next test
    // finds the same two amounts in where the text starts.
    EXPECT_EQ(status_chip_width(40, true, true), 85);
    EXPECT_EQ(status_chip_width(0, false, false), 28) << "never narrower than 28";
}

TEST_F(StatusWidgets, TheLiveDotPulsesOncePerCycle) {
    struct Row {
        double phase;
        float halo_radius;
        std::uint8_t alpha;
    };
    // w = 0.5 - 0.5 cos(2 pi phase): 0 at whole cycles, 1 at half ones.
    for (const Row& row : {Row{0.0, 3.0f, 38}, Row{0.5, 4.4f, 84}, Row{3.0, 3.0f, 38}}) {
        SCOPED_TRACE(row.phase);
        frame([&](Host& h) {
            status_chip(h, theme, IconKind::NoIcon, "LIVE", TextRole::Success, row.phase, true);
        });
        const std::vector<PaintRecord> discs = of_op(painted(""), PaintOp::FillCircle);
        ASSERT_EQ(discs.size(), 2u);
        // For a circle, index 0 is the centre's x and index 2 the radius. The tolerance absorbs
        // the cosine, which need not come out as exactly 1 after three whole turns.
        EXPECT_NEAR(discs[0].geometry[2], row.halo_radius, 1e-5f);
        const Color s = theme.success;
        EXPECT_EQ(discs[0].colour, premultiply(s.r, s.g, s.b, row.alpha));
        EXPECT_EQ(discs[1].geometry[2], 2.3f);
        EXPECT_EQ(discs[1].colour, s);
        EXPECT_EQ(discs[0].geometry[0], 20 + 8 + 3.5f);
        const std::vector<PaintRecord> texts = of_op(painted(""), PaintOp::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].geometry[0], 20 + 8 + 13) << "after the dot";
        EXPECT_EQ(texts[0].colour, theme.text);
    }
    frame([&](Host& h) {
        status_chip(h, theme, IconKind::NoIcon, "IDLE", TextRole::Neutral, 0, false);
    });
    EXPECT_TRUE(of_op(painted(""), PaintOp::FillCircle).empty()) << "no dot unless live";
    frame([&](Host& h) {
        status_chip(h, theme, IconKind::Check, "OK", TextRole::Success, 0, false);
    });
    EXPECT_EQ(of_op(painted(""), PaintOp::Text)[0].geometry[0], 20 + 8 + 16) << "after the icon";
}

TEST_F(StatusWidgets, TheDividerSpansTheAreaInTheBorderColour) {
    float available = 0;
    frame([&](Host& h) {
        // Asked inside the frame and before the divider, because ImGui answers for the current
        // window from the current cursor position.
        available = ImGui::GetContentRegionAvail().x;
        divider(h, theme, 2);
    });
    const std::vector<PaintRecord> records = of_op(painted(""), PaintOp::FillRect);
    ASSERT_EQ(records.size(), 1u);
    // A filled rectangle records left, top, right and bottom, so the differences are its width and
    // its thickness.
    EXPECT_EQ(records[0].geometry[2] - records[0].geometry[0], available);
    EXPECT_EQ(records[0].geometry[3] - records[0].geometry[1], 2);
    EXPECT_EQ(records[0].colour, theme.border);
    EXPECT_EQ(records[0].radii, CornerRadii{});
}

} // namespace status_widgets_test
} // namespace
} // namespace quira_kit
