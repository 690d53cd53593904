// The callout: tone colours and default icons, the layout its body width
// chooses (icon column, inline action, narrow stack, action below), and the
// dismiss and action buttons' reports, by pointer and keyboard.
#include <quira_kit/components/card/callout.hpp>

#include "kit_area.hpp"

#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <string>

namespace quira_kit {
namespace {
namespace callout_test {

// Checks a callout from three sides: the layout, icon and colour functions called on their own,
// the shapes and texts recorded when it is drawn, and the reports of its two buttons. The fixture
// holds one callout with a title, a message, an action and tone 4; a test changes the fields it
// needs and draws it through show() or a draw lambda. After a frame, tests read the returned
// response, the paint records and the widget registry, the last two by ids that start with
// "callout", so a frame has to be drawn first.
class Callouts : public KitArea {
protected:
    Callouts() {
        callout.title = "Update check failed";
        callout.message = "The server did not answer. Check the connection and try again.";
        callout.action = "Retry";
        callout.tone = 4;
        callout.widget_id = "callout";
    }
    // Shows the callout in an area whose body is `body` wide (the box's
    // margins and stroke take 28 of the area's width).
    Callout::Response show(float body) {
        // The box is body + 28 wide and another 28 lies outside it: a body of 400 takes an area of
        // 456 and gives a box of 428.
        area_size = ImVec2(body + 56, 300);
        Callout::Response response;
        frame([&](Host& h) { response = callout.ui(h); });
        return response;
    }
    // Gives null when no widget has the id, which is how the layout test sees that a callout has
    // no dismiss button.
    const WidgetInfo* widget(std::string_view id) const { return host.widgets().find_by_id(id); }

    Callout callout;
};

// Runs callout_layout alone, without a frame. The button is as wide as its label plus 22, but at
// least 76: a label of 30 gives 52, raised to 76, and one of 100 gives 122.
TEST(CalloutLayout, TheTextWidthDecidesWhereActionAndIconGo) {
    struct Row {
        const char* name;
        float width;
        std::optional<float> label;
        bool dismissible;
        float action;
        bool inline_action;
        bool icon_column;
    };
    // The icon's column needs 88 for the text: 118 - 30 is just enough, while 100 with a dismiss
    // button leaves 100 - 30 - 30 = 40 and loses it. The action moves below when too little text
    // width would remain beside it, as with the 84 of the 200 row.
    const Row rows[] = {
        // T = 400 - 30 - 30 = 340; 340 - 86 = 254.
        {"400, dismissible, a short label", 400, 30, true, 76, true, true},
        // T = 170; 170 - 86 = 84.
        {"200, not dismissible", 200, 30, false, 76, false, true},
        {"100, dismissible", 100, 30, true, 76, false, false},
        {"no action is never below", 60, std::nullopt, false, 0, true, false},
        {"a long label widens the button", 400, 100, true, 122, true, true},
        {"exactly 170 left is inline", 296, 30, false, 76, true, true},
        {"exactly 88 left keeps the column", 118, std::nullopt, false, 0, true, true},
        {"a body below 1 counts as 1", -5, std::nullopt, true, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CalloutMetrics m = callout_layout(row.width, row.label, row.dismissible);
        EXPECT_EQ(m.action, row.action);
        EXPECT_EQ(m.action_inline, row.inline_action);
        EXPECT_EQ(m.icon_column, row.icon_column);
        EXPECT_EQ(m.dismiss, row.dismissible ? 30 : 0);
        EXPECT_GE(m.width, 1);
    }
}

// Checks that the drawn rectangles agree with the reported metrics. A body of 400 has everything
// in one row, 200 keeps the icon's column but puts the action below, and 100 gives up the column
// too.
TEST_F(Callouts, ItsBodyWidthChoosesTheLayout) {
    struct Row {
        float body;
        bool dismissible;
        bool inline_action;
        bool icon_column;
    };
    for (const Row& row :
         {Row{400, true, true, true}, Row{200, false, false, true}, Row{100, true, false, false}}) {
        SCOPED_TRACE(row.body);
        callout.dismissible = row.dismissible;
        const Callout::Response response = show(row.body);
        EXPECT_EQ(response.metrics.width, row.body);
        EXPECT_EQ(response.metrics.action, 76) << "\"Retry\" is narrower than 54";
        EXPECT_EQ(response.metrics.action_inline, row.inline_action);
        EXPECT_EQ(response.metrics.icon_column, row.icon_column);
        EXPECT_EQ(response.response.rect.width(), row.body + 28);

        const WidgetInfo* action = widget("callout-action");
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->label, "Retry");
        // 14 is one side's share of the 28 for margins and stroke.
        const float body_left = response.response.rect.min.x + 14;
        const float body_right = body_left + row.body;
        const WidgetInfo* dismiss = widget("callout-dismiss");
        EXPECT_EQ(dismiss != nullptr, row.dismissible);
        // This branch reads through dismiss, and the check above does not stop the test, so a row
        // with inline_action must also be dismissible.
        if (row.inline_action) {
            EXPECT_EQ(action->rect.width(), 76);
            EXPECT_EQ(dismiss->rect.max.x, body_right) << "the dismiss button ends the row";
            EXPECT_EQ(action->rect.max.x, dismiss->rect.min.x - 6);
            EXPECT_EQ(action->rect.min.y, response.response.rect.min.y + 11)
                << "on the text's line";
        } else {
            EXPECT_EQ(action->rect.min.x, body_left) << "below, across the body";
            EXPECT_EQ(action->rect.width(), row.body);
            EXPECT_EQ(action->rect.max.y, response.response.rect.max.y - 11);
        }
        // The title: beside the icon's column, or under the icon's row.
        const std::vector<PaintRecord> texts = of_op(painted("callout"), PaintOp::Text);
        ASSERT_FALSE(texts.empty());
        // The title is the first text painted, so texts[0] is its first line.
        EXPECT_EQ(texts[0].geometry[0], row.icon_column ? body_left + 34 : body_left);
        if (!row.icon_column) {
            // The first row is as high as the dismiss button (26), 4 above the title.
            EXPECT_EQ(texts[0].geometry[1], response.response.rect.min.y + 11 + 26 + 4);
        }
    }
}

TEST_F(Callouts, ToneColoursAndDefaultIcons) {
    struct Row {
        std::uint8_t tone;
        // A pointer to member lets one row name its colour once and be checked against both
        // palettes.
        Color Theme::*colour;
        IconKind icon;
    };
    for (const Row& row :
         {Row{0, &Theme::text_muted, IconKind::Info}, Row{1, &Theme::accent_text, IconKind::Info},
          Row{2, &Theme::success, IconKind::Check}, Row{3, &Theme::warning, IconKind::Warning},
          Row{4, &Theme::danger, IconKind::Error}}) {
        SCOPED_TRACE(int(row.tone));
        EXPECT_EQ(callout_icon(IconKind::NoIcon, row.tone), row.icon);
        EXPECT_EQ(callout_icon(IconKind::Play, row.tone), IconKind::Play) << "a given icon stays";
        for (const Theme& palette : {Theme::dark_palette(), Theme::light_palette()}) {
            const CalloutColours c = callout_colours(palette, row.tone);
            EXPECT_EQ(c.tone, palette.*row.colour);
            EXPECT_EQ(c.body, mix_color(palette.text, palette.text_muted, 0.62f));
            // Tone 0 stays on the plain surface. The other tones tint the raised colour, and their
            // stroke is mixed from that tinted fill, not from the surface.
            if (row.tone == 0) {
                EXPECT_EQ(c.fill, palette.surface);
                EXPECT_EQ(c.stroke, mix_color(palette.surface, palette.border, 0.35f));
            } else {
                EXPECT_EQ(c.fill, mix_color(palette.raised, c.tone, palette.dark ? 0.09f : 0.055f));
                EXPECT_EQ(c.stroke, mix_color(c.fill, c.tone, palette.dark ? 0.18f : 0.14f));
            }
        }
    }
}

TEST_F(Callouts, AnErrorCalloutPaintsTheErrorIconInItsColumn) {
    const Callout::Response response = show(400);
    const float left = response.response.rect.min.x + 14;
    const float top = response.response.rect.min.y + 11;
    PaintRecorder expected;
    Icon::paint(IconKind::Error, Painter(nullptr, &expected),
                Rect{ImVec2(left + 12 - 7.75f, top + 11 - 7.75f),
                     ImVec2(left + 12 + 7.75f, top + 11 + 7.75f)},
                theme.danger);
    std::vector<PaintRecord> shapes;
    for (const PaintRecord& record : painted("callout")) {
        // The box's fill and stroke are only mixes of the danger colour, so an exact match picks
        // out the icon's shapes.
        if (record.colour == theme.danger) {
            shapes.push_back(record);
        }
    }
    ASSERT_EQ(shapes.size(), expected.records().size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i].op, expected.records()[i].op);
        EXPECT_EQ(shapes[i].geometry, expected.records()[i].geometry);
    }
}

TEST_F(Callouts, ClicksAndEnterOnTheFocusedDismissButtonReport) {
    callout.dismissible = true;
    Callout::Response response = show(400);
    // Every frame overwrites response, so the checks see the report of the last frame drawn.
    const auto draw = [&](Host& h) {
        response = callout.ui(h);
    };
    click_at(widget("callout-action")->rect.centre(), draw);
    EXPECT_TRUE(response.action);
    EXPECT_FALSE(response.dismissed);
    click_at(widget("callout-dismiss")->rect.centre(), draw);
    EXPECT_TRUE(response.dismissed);
    frame(draw);
    EXPECT_FALSE(response.dismissed) << "only in the frame of the click";

    // The pointer still rests on the dismiss button; without it, the reports that follow can come
    // from the keyboard alone.
    driver.input().remove_pointer();
    // Down to the row, then right from the action to the dismiss button.
    for (const SDL_Keycode key : {SDLK_DOWN, SDLK_RIGHT}) {
        driver.input().press_key(
            KeyChord{key, key == SDLK_DOWN ? SDL_SCANCODE_DOWN : SDL_SCANCODE_RIGHT, {}});
        // ImGui looks for the move's target during one frame and applies it at the start of the
        // next, so each key needs two frames.
        frame(draw);
        frame(draw);
    }
    // Fatal, because Enter would otherwise go to some other widget and the checks below would
    // mislead.
    ASSERT_EQ(host.context()->NavId, widget("callout-dismiss")->imgui_id);
    frame(draw);
    driver.input().press_key(KeyChord{SDLK_RETURN, SDL_SCANCODE_RETURN, {}});
    frame(draw);
    EXPECT_TRUE(response.dismissed);
    EXPECT_FALSE(response.action);
}

TEST_F(Callouts, TheRegistryKnowsTheTitleAndTheMessage) {
    show(400);
    ASSERT_NE(widget("callout"), nullptr);
    EXPECT_EQ(widget("callout")->label, "Update check failed");
    EXPECT_EQ(widget("callout")->value,
              WidgetValue{"The server did not answer. Check the connection and try again."});
    callout.message.reset();
    show(400);
    EXPECT_FALSE(widget("callout")->value) << "no message, no value";
}

// With a body of 1 the icon and the dismiss button alone need more than there is, so the text
// width has to be held up for the title to be painted.
TEST_F(Callouts, ARowNarrowerThanItsFixedPartsStillGetsAOnePixelTextColumn) {
    callout.dismissible = true;
    callout.message.reset();
    const Callout::Response response = show(1);
    EXPECT_EQ(response.metrics.width, 1);
    EXPECT_FALSE(response.metrics.icon_column);
    const std::vector<PaintRecord> texts = of_op(painted("callout"), PaintOp::Text);
    EXPECT_FALSE(texts.empty()) << "the title still shows, one word a line";
}

} // namespace callout_test
} // namespace
} // namespace quira_kit
