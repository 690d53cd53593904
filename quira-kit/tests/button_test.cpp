// Text and icon buttons: sizes under both control densities, the content
// geometry, what each state paints (rest, hover, press, disabled), tone
// colours, shortcut texts, keyboard activation that later widgets do not
// see, the copy confirmation and the small helpers.
#include <quira_kit/components/button.hpp>

#include "kit_area.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/i18n/catalog.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace button_test {

// A comfortable theme and a compact one: the dark palette with its
// interaction height brought down to 24.
Theme compact(Theme theme) {
    // The theme arrives by value, so clearing the flag touches the copy alone. The colours stay
    // those of the palette passed in, and just the density changes.
    theme.comfortable = false;
    return theme;
}

// The fixture shared by the widget tests below. A test changes theme or queues input on driver
// first, then runs a frame, and afterwards reads what that frame painted and registered.
class Buttons : public KitArea {
protected:
    // Runs exactly one frame holding this one button. Input queued on driver before the call is
    // what the frame reacts to, so a click is built from two calls: press, show, release, show.
    // The response is written inside the callback and handed out once the frame is over.
    ButtonResponse show(const Button& button, bool enabled = true) {
        ButtonResponse response;
        frame([&](Host& h) { response = button.add_enabled(h, enabled); });
        return response;
    }
};

// The Button is built anew for each frame, so nothing carried from one frame to the next can live
// in it. The constant id "btn" ties the frames together, and it is also the key the tests use to
// find the paint records and the widget entry.
Button play(ButtonTone tone, ButtonSize size = ButtonSize::Medium) {
    Button button;
    button.text = "Play";
    button.tone = tone;
    button.size = size;
    button.leading_icon = IconKind::Play;
    button.widget_id = "btn";
    return button;
}

TEST_F(Buttons, MediumFollowsTheControlDensity) {
    struct Row {
        bool comfortable;
        float height;
        float font;
        float icon;
    };
    // The false row switches to the compact theme: height 24, font 12, icon 14.5. The true row
    // keeps the dark palette as it comes: 28, 13 and 16.
    for (const Row& row : {Row{false, 24, 12, 14.5f}, Row{true, 28, 13, 16}}) {
        SCOPED_TRACE(row.comfortable);
        theme = row.comfortable ? Theme::dark_palette() : compact(Theme::dark_palette());
        const ButtonResponse response = show(play(ButtonTone::Secondary));
        EXPECT_EQ(response.rect.height(), row.height);
        const std::vector<PaintRecord> texts = of_op(painted("btn"), PaintOp::Text);
        ASSERT_EQ(texts.size(), 1u);
        // In a Text record geometry[2] holds the font size, and geometry[0], used further down,
        // the left edge of the text.
        EXPECT_EQ(texts[0].geometry[2], row.font);
        const ButtonSizeValues values = button_size_values(ButtonSize::Medium, row.comfortable);
        EXPECT_EQ(values.icon_size, row.icon);
    }
    EXPECT_EQ(button_size_values(ButtonSize::Small, true).height, 24.0f) << "only Medium grows";
}

// Pure arithmetic without a frame. The side that carries an icon gets a padding 2 smaller, but not
// below 6: 9 becomes 7 while 6 stays 6. A trailing icon does the same on the right, so 9 + 61 + 7
// = 77 there too.
TEST_F(Buttons, MetricsOfEachCombinationOfParts) {
    struct Row {
        const char* name;
        ButtonParts parts;
        float padding;
        float left;
        float leading_slot;
        float content;
        float total;
    };
    // Passed as the available width. The rows do not fill, so their widths must come out as plain
    // numbers even though this one is not a number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        // 40 text + 21 slot, paddings 7 and 9.
        {"leading icon and text", {true, false, true, false, false, false}, 9, 7, 21, 61, 77},
        {"icon only", {false, false, true, false, false, false}, 9, 9, 14.5f, 14.5f, 32.5f},
        {"narrow padding stays 6", {true, false, true, false, false, false}, 6, 6, 21, 61, 73},
        {"text and trailing icon", {true, false, false, true, false, false}, 9, 9, 0, 61, 77},
        {"dot and shortcut", {true, true, false, false, true, false}, 9, 9, 0, 40 + 13 + 42, 113},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The arguments after the parts are available width, text width 40, shortcut width 30,
        // icon side, padding, minimum width and height. An icon beside text takes 14.5 + 6.5 = 21,
        // but an icon alone has no gap and takes 14.5. In the last row the shortcut counts 30 + 12
        // = 42 and the dot 13, so 40 + 13 + 42 = 95, plus two paddings of 9 gives 113.
        const ButtonMetrics m = button_metrics(row.parts, nan, 40, 30, 14.5f, row.padding, 0, 24);
        EXPECT_EQ(m.left_padding, row.left);
        EXPECT_EQ(m.leading_slot, row.leading_slot);
        EXPECT_FLOAT_EQ(m.content_width, row.content);
        EXPECT_FLOAT_EQ(m.total_width, row.total);
    }
    const ButtonParts icon_only{false, false, true, false, false, false};
    // 14 + 2 + 2 is 18, which the height of 24 raises to a square.
    EXPECT_EQ(button_metrics(icon_only, nan, 0, 0, 14, 2, 0, 24).total_width, 24.0f)
        << "never narrower than high";
    // 14 + 9 + 9 is 32, and the minimum width of 80 wins over it.
    EXPECT_EQ(button_metrics(icon_only, nan, 0, 0, 14, 9, 80, 24).total_width, 80.0f);
    ButtonParts full = icon_only;
    full.fill_width = true;
    EXPECT_EQ(button_metrics(full, 300, 0, 0, 14, 9, 0, 24).total_width, 300.0f);
    // Filling a width that is not a number ends at the height of 24, not at the 32 that icon and
    // paddings add up to.
    EXPECT_EQ(button_metrics(full, nan, 0, 0, 14, 9, 0, 24).total_width, 24.0f);
}

// Layout code may reserve room with size_in_area before it calls ui, so the two have to agree for
// a wide label, for a button that fills its area and for a plain one.
TEST_F(Buttons, TheSizeKnownBeforeDrawingIsTheSizeDrawn) {
    Button wide = play(ButtonTone::Primary, ButtonSize::Large);
    wide.text = "Download update";
    Button filling = play(ButtonTone::Ghost, ButtonSize::Small);
    filling.fill_width = true;
    for (const Button& button : {wide, filling, play(ButtonTone::Secondary)}) {
        SCOPED_TRACE(std::string(button.text) + (button.fill_width ? " filling" : ""));
        ImVec2 before;
        ButtonResponse drawn;
        frame([&](Host& h) {
            // Asked in the same frame and ahead of ui, while the room left in the area is still
            // what the button is about to get. The filling button takes its width from that room.
            before = button.size_in_area(h);
            drawn = button.ui(h);
        });
        EXPECT_FLOAT_EQ(before.x, drawn.rect.width());
        EXPECT_FLOAT_EQ(before.y, drawn.rect.height());
    }
}

TEST_F(Buttons, ALabelWithALeadingIconSitsOnePixelLeftOfCentre) {
    theme = compact(Theme::dark_palette());
    Button wide = play(ButtonTone::Secondary);
    wide.min_width = 200; // room on both sides, so the centring decides
    const ButtonResponse response = show(wide);
    const std::vector<PaintRecord> records = painted("btn");
    const std::vector<PaintRecord> texts = of_op(records, PaintOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    // The face and the size of 12 must match what a compact Medium button draws with, or the
    // expected position drifts by half the difference in width.
    const TextRun run = measure_text(host, TextFace::Button, 12, "Play");
    const float content = run.extent.x + 14.5f + 6.5f;
    // With a label 30 wide the content is 51, so it starts 25.5 + 1 = 26.5 left of the centre, and
    // the label follows 21 later, at 5.5 left of the centre.
    const float start = response.rect.centre().x - content / 2 - 1;
    EXPECT_FLOAT_EQ(texts[0].geometry[0], start + 21.0f);
}

TEST_F(Buttons, AGhostAtRestPaintsOnlyItsContent) {
    show(play(ButtonTone::Ghost));
    const std::vector<PaintRecord> records = painted("btn");
    // Without this the two checks for absent paint would also pass for a button that painted
    // nothing at all.
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(of_op(records, PaintOp::FillRect).empty()) << "no fill and no shadow";
    // The highlight is recognised as a line of width 1; a line of another width does not count
    // here.
    const bool painted_line = std::any_of(records.begin(), records.end(), [](const PaintRecord& r) {
        return r.op == PaintOp::Line && r.width == 1.0f;
    });
    EXPECT_FALSE(painted_line) << "no highlight";
}

// Goes through a whole click on a disabled button, since hover and press are what could change its
// fill. The first frame is needed to learn where the button is, and the pointer then stays over
// it.
TEST_F(Buttons, ADisabledPrimaryKeepsItsFillMutesItsLabelAndNeverAnimates) {
    const ButtonResponse first = show(play(ButtonTone::Primary), false);
    driver.input().move_pointer(first.rect.centre());
    driver.input().press(PointerButton::Primary);
    show(play(ButtonTone::Primary), false);
    driver.input().release(PointerButton::Primary);
    // Calls frame directly instead of show, because the outcome with its repaint request is needed
    // and show drops it.
    const FrameOutcome after =
        frame([&](Host& h) { play(ButtonTone::Primary).add_enabled(h, false); });
    const std::vector<PaintRecord> records = painted("btn");
    const std::vector<PaintRecord> fills = of_op(records, PaintOp::FillRect);
    // Shadow layers are recorded as FillRect as well, so a count of one rules them out together
    // with any second fill.
    ASSERT_EQ(fills.size(), 1u) << "the fill alone: no shadow layers";
    EXPECT_EQ(fills[0].colour, theme.accent) << "never the hover or pressed fill";
    const std::vector<PaintRecord> texts = of_op(records, PaintOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].colour, theme.text_muted);
    EXPECT_TRUE(of_op(records, PaintOp::Line).empty()) << "no highlight";
    EXPECT_FALSE(after.repaint.now) << "no hover transition running";
    const WidgetInfo* widget = host.widgets().find_by_id("btn");
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->enabled);
}

// Looks at both the press frame and the release frame, so a click reported on either edge would be
// caught.
TEST_F(Buttons, ADisabledButtonNeverReportsAClick) {
    const ButtonResponse first = show(play(ButtonTone::Primary), false);
    driver.input().move_pointer(first.rect.centre());
    driver.input().press(PointerButton::Primary);
    EXPECT_FALSE(show(play(ButtonTone::Primary), false).clicked);
    driver.input().release(PointerButton::Primary);
    EXPECT_FALSE(show(play(ButtonTone::Primary), false).clicked);

    // The pointer still rests on the button from the first half. Repeating the same press and
    // release on an enabled button proves that the input did reach it, and that the earlier
    // refusals came from the disabled state.
    driver.input().press(PointerButton::Primary);
    show(play(ButtonTone::Primary));
    driver.input().release(PointerButton::Primary);
    EXPECT_TRUE(show(play(ButtonTone::Primary)).clicked) << "the same click counts when enabled";
}

TEST_F(Buttons, PressingShadesTheHoverFillTowardBlackInDarkAndWhiteInLight) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        theme = dark ? Theme::dark_palette() : Theme::light_palette();
        const ButtonResponse first = show(play(ButtonTone::Primary));
        driver.input().move_pointer(first.rect.centre());
        driver.input().press(PointerButton::Primary);
        show(play(ButtonTone::Primary));
        // The press colour is expected in the very frame of the press, with no driver.advance
        // before it.
        const std::vector<PaintRecord> fills = of_op(painted("btn"), PaintOp::FillRect);
        ASSERT_FALSE(fills.empty());
        const Color hover = tone_colours(theme, ButtonTone::Primary, false).hover_fill;
        // Shadow layers come before the fill, so the last FillRect is the fill itself. The shade
        // is applied to the hover colour and not to the resting one, by 0.08 in both palettes.
        EXPECT_EQ(fills.back().colour, shade_color(hover, dark, 0.08f));
        // Lets go and takes the pointer away, so that the light palette's pass starts with neither
        // a held button nor a hover left over from the dark one.
        driver.input().release(PointerButton::Primary);
        show(play(ButtonTone::Primary));
        driver.input().remove_pointer();
    }
}

TEST_F(Buttons, HoverFadesInOverATenthOfASecond) {
    const ButtonResponse first = show(play(ButtonTone::Ghost));
    driver.input().move_pointer(first.rect.centre());
    // This frame is the first to see the pointer, so the transition starts here. The 0.2 seconds
    // that follow are twice its length, and the last frame must show the finished hover colour.
    show(play(ButtonTone::Ghost));
    driver.advance(0.2);
    show(play(ButtonTone::Ghost));
    const std::vector<PaintRecord> fills = of_op(painted("btn"), PaintOp::FillRect);
    ASSERT_EQ(fills.size(), 1u) << "a Ghost has no shadow";
    EXPECT_EQ(fills[0].colour, theme.hover);
}

// The third argument of tone_colours is the selected state. The dark palette has a separate red
// for the solid danger fill, while the light one uses its danger colour directly. The Primary
// hover is shaded by 0.10 in dark and 0.08 in light.
TEST_F(Buttons, ToneColoursOfBothPalettes) {
    const Theme dark = Theme::dark_palette();
    const Theme light = Theme::light_palette();
    EXPECT_EQ(tone_colours(dark, ButtonTone::DangerSolid, false).fill, Color::opaque(196, 38, 34));
    EXPECT_EQ(tone_colours(light, ButtonTone::DangerSolid, false).fill, light.danger);
    EXPECT_EQ(tone_colours(dark, ButtonTone::DangerSolid, false).hover_fill,
              shade_color(Color::opaque(196, 38, 34), true, 0.08f));
    EXPECT_EQ(tone_colours(dark, ButtonTone::Primary, false).hover_fill,
              shade_color(dark.accent, true, 0.10f));
    EXPECT_EQ(tone_colours(light, ButtonTone::Primary, false).hover_fill,
              shade_color(light.accent, true, 0.08f));
    EXPECT_TRUE(tone_colours(dark, ButtonTone::Ghost, false).fill.is_transparent());
    for (const ButtonTone tone : {ButtonTone::Secondary, ButtonTone::Ghost}) {
        const ToneColours selected = tone_colours(light, tone, true);
        EXPECT_EQ(selected.fill, light.accent_soft);
        EXPECT_EQ(selected.foreground, light.accent_text);
    }
    EXPECT_EQ(tone_colours(dark, ButtonTone::Danger, true).foreground, dark.danger)
        << "selection does not change a danger tone";
}

TEST_F(Buttons, ShortcutTextsShowArrowsForArrowKeys) {
    struct Row {
        Shortcut shortcut;
        const char* text;
    };
    // SDL's key codes for letters are lower case, so SDLK_s has to be turned into a capital S.
    // Ctrl comes before Shift in the text, and an arrow without modifiers stands alone with no
    // plus sign.
    const Row rows[] = {
        {{Modifiers::ctrl(), SDLK_UP}, "Ctrl+\u2191"},
        {{Modifiers::none(), SDLK_DOWN}, "\u2193"},
        {{Modifiers::shift(), SDLK_LEFT}, "Shift+\u2190"},
        {{Modifiers::alt(), SDLK_RIGHT}, "Alt+\u2192"},
        {{Modifiers::ctrl() | Modifiers::shift(), SDLK_s}, "Ctrl+Shift+S"},
        {{Modifiers::ctrl(), SDLK_n}, "Ctrl+N"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(shortcut_text(row.shortcut), row.text);
    }
}

TEST_F(Buttons, SpaceActivatesTheFocusedButtonAndNoLaterWidgetSeesIt) {
    bool later_saw_space = false;
    ButtonResponse response;
    const auto draw = [&](Host& h) {
        response = play(ButtonTone::Secondary).ui(h);
        // Asks right after the button, as a later widget would, and through both routes: the
        // host's own input and ImGui's key state. A press taken from just one of them would still
        // set this flag.
        later_saw_space = h.input().pressed(KeyMatch::plain(SDLK_SPACE)) ||
                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
    };
    frame(draw);
    // The down arrow moves keyboard focus to the button, the one widget drawn. Two frames run
    // before focus is asserted, and without focus the space press below would prove nothing.
    driver.input().press_key(KeyChord{SDLK_DOWN, SDL_SCANCODE_DOWN, {}});
    frame(draw);
    frame(draw);
    ASSERT_TRUE(response.focused);
    driver.input().press_key(KeyChord{SDLK_SPACE, SDL_SCANCODE_SPACE, {}});
    frame(draw);
    EXPECT_TRUE(response.clicked);
    EXPECT_FALSE(later_saw_space);

    // Not activated: the press stays for whoever comes next.
    driver.input().press_key(KeyChord{SDLK_SPACE, SDL_SCANCODE_SPACE, {}});
    // Here the button is disabled by the surrounding ImGui scope and not through add_enabled, and
    // ui has to respect that too. The flag was false after the frame before, so a true value can
    // come from this frame alone.
    frame([&](Host& h) {
        ImGui::BeginDisabled(true);
        play(ButtonTone::Secondary).ui(h);
        ImGui::EndDisabled();
        later_saw_space = h.input().pressed(KeyMatch::plain(SDLK_SPACE));
    });
    EXPECT_TRUE(later_saw_space);
}

// The confirmation has to outlast the frame of the click, although draw passes the same arguments
// each time. The order is draw, press, release, one frame later, then two jumps in time.
TEST_F(Buttons, TheCopyButtonConfirmsForOnePointEightSeconds) {
    const DialogTexts& dialog = dialog_texts(Language::en);
    const Id id = Id::of("copy-test");
    bool copied = false;
    const auto draw = [&](Host& h) {
        copied = copy_button(h, id, dialog, "Copy", "E4 A4 D5");
    };
    frame(draw);
    const WidgetInfo* widget = host.widgets().find_by_id("copy-button");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->label, "Copy");
    driver.input().move_pointer(widget->rect.centre());
    driver.input().press(PointerButton::Primary);
    frame(draw);
    driver.input().release(PointerButton::Primary);
    frame(draw);
    EXPECT_TRUE(copied);
    EXPECT_EQ(host.clipboard_text(), "E4 A4 D5");
    frame(draw);
    EXPECT_FALSE(copied) << "true only in the frame of the click";
    // Looked up again after the frames that ran since, so that label, selected state and rectangle
    // are the current ones.
    widget = host.widgets().find_by_id("copy-button");
    EXPECT_EQ(widget->label, "Copied");
    EXPECT_EQ(widget->selected, std::optional<bool>(true));
    // The check icon in the leading icon's square (14 px, 6.5 before the label).
    const std::vector<PaintRecord> records = painted("copy-button");
    const std::vector<PaintRecord> texts = of_op(records, PaintOp::Text);
    ASSERT_EQ(texts.size(), 1u);
    // Works back from the label: 14 for the icon plus 6.5 for the gap is 20.5, which gives the
    // left edge of the icon's square. Its top is half of 14 above the centre.
    const float icon_left = texts[0].geometry[0] - 20.5f;
    const float cy = widget->rect.centre().y;
    PaintRecorder check;
    // Paints the same icon into a separate recorder with no draw list behind it. If its first
    // record turns up among the button's records with the same operation and geometry, the check
    // icon stands in the expected place.
    Icon::paint(IconKind::Check, Painter(nullptr, &check),
                Rect::from_size(ImVec2(icon_left, cy - 7), ImVec2(14, 14)), texts[0].colour);
    ASSERT_FALSE(check.records().empty());
    const auto same = std::find_if(records.begin(), records.end(), [&](const PaintRecord& r) {
        return r.op == check.records()[0].op && r.geometry == check.records()[0].geometry;
    });
    EXPECT_NE(same, records.end()) << "icon 131 is painted";
    // 1.0 second is well inside the 1.8, and another 0.85 makes at least 1.85, just past it. The
    // two checks enclose the limit from both sides.
    driver.advance(1.0);
    frame(draw);
    EXPECT_EQ(host.widgets().find_by_id("copy-button")->label, "Copied");
    driver.advance(0.85);
    frame(draw);
    EXPECT_EQ(host.widgets().find_by_id("copy-button")->label, "Copy");
}

TEST_F(Buttons, IconButtonSizes) {
    struct Row {
        std::uint8_t size;
        bool comfortable;
        ImVec2 box;
        float icon;
    };
    // Size 0 is listed at both densities because its box changes with them, 28 against 24. Size 3
    // is the one box here that is not square, so a mix-up of width and height would show.
    const Row rows[] = {
        {0, true, {28, 28}, 16},  {0, false, {24, 24}, 14.5f}, {1, true, {24, 24}, 14},
        {2, false, {28, 28}, 16}, {3, true, {30, 26}, 15.5f},  {4, false, {34, 34}, 17.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.size) << " " << row.comfortable);
        theme = row.comfortable ? Theme::dark_palette() : compact(Theme::dark_palette());
        IconButton button;
        button.icon = IconKind::Play;
        button.size = row.size;
        button.widget_id = "ibtn";
        ButtonResponse response;
        frame([&](Host& h) { response = button.ui(h); });
        EXPECT_EQ(response.rect.width(), row.box.x);
        EXPECT_EQ(response.rect.height(), row.box.y);
        // The icon side is read from the size table function, whereas the box above is measured on
        // the drawn button.
        EXPECT_EQ(icon_button_box(row.size, row.comfortable).icon_side, row.icon);
    }
}

TEST_F(Buttons, IconButtonGhostRestBadgeAndSecondaryBorder) {
    IconButton ghost;
    ghost.icon = IconKind::Play;
    // Zero is a real badge value that draws a dot, not the absence of one.
    ghost.badge = 0;
    ghost.widget_id = "ibtn";
    frame([&](Host& h) { ghost.ui(h); });
    std::vector<PaintRecord> records = painted("ibtn");
    EXPECT_TRUE(of_op(records, PaintOp::FillRect).empty()) << "a Ghost at rest has no fill";
    const std::vector<PaintRecord> dots = of_op(records, PaintOp::FillCircle);
    ASSERT_GE(dots.size(), 2u);
    // The halo is painted first and the dot on top of it, so they are the last two circles.
    // Counting from the end keeps the check valid if the icon paints circles of its own.
    EXPECT_EQ(dots[dots.size() - 2].colour, theme.surface) << "the halo";
    EXPECT_EQ(dots.back().colour, theme.text_muted);
    EXPECT_EQ(dots.back().geometry[2], 2.75f);
    const bool muted_icon = std::any_of(records.begin(), records.end(), [&](const PaintRecord& r) {
        // Circles are left out because the badge dot is text_muted as well and would satisfy the
        // check without any icon.
        return r.op != PaintOp::FillCircle && r.colour == theme.text_muted;
    });
    EXPECT_TRUE(muted_icon) << "the icon rests in text_muted";

    IconButton secondary = ghost;
    secondary.tone = ButtonTone::Secondary;
    secondary.badge = 5;
    frame([&](Host& h) { secondary.ui(h); });
    records = painted("ibtn");
    EXPECT_TRUE(of_op(records, PaintOp::FillCircle).empty()) << "badge 5 draws no dot";
    const std::vector<PaintRecord> borders = of_op(records, PaintOp::StrokeRect);
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(borders[0].colour, mix_color(theme.border, theme.text_muted, 0.2f));
}

TEST_F(Buttons, DialogCloseButtonOnlyWhenShown) {
    // Starts as true, so the first expectation holds only if the hidden button really returned
    // false.
    bool clicked = true;
    frame([&](Host& h) { clicked = dialog_close_button(h, false, "Close"); });
    EXPECT_FALSE(clicked);
    EXPECT_EQ(host.widgets().find_by_id("dialog-close"), nullptr);
    frame([&](Host& h) { clicked = dialog_close_button(h, true, "Close"); });
    const WidgetInfo* widget = host.widgets().find_by_id("dialog-close");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->rect.width(), 24.0f);
    EXPECT_FALSE(clicked);
}

// Needs no host: with a null draw list the painter still fills the recorder, and that is all these
// checks read.
TEST(ButtonPainting, EdgeHighlightAndSoftShadow) {
    PaintRecorder records;
    const Painter painter(nullptr, &records);
    paint_edge_highlight(painter, Rect{{0, 0}, {40, 20}}, CornerRadii::all(5),
                         Color::premultiplied(24, 24, 24, 24));
    ASSERT_EQ(records.records().size(), 1u);
    const PaintRecord& line = records.records()[0];
    // The line runs between the rounded corners, from 0 + 5 to 40 - 5, one pixel below the top
    // edge. The alpha is 24 × 0.55 = 13.2, kept as 13.
    EXPECT_EQ(line.geometry, (std::vector<float>{5, 1, 35, 1}));
    EXPECT_EQ(line.colour.a, 13) << "alpha × 0.55";
    records.clear();
    // The third rectangle is 8 wide with corners of 3, which leaves just 2 between them.
    for (const Rect& rect : {Rect{{0, 0}, {4, 20}}, Rect{{0, 0}, {40, 3}}, Rect{{0, 0}, {8, 20}}}) {
        paint_edge_highlight(painter, rect, CornerRadii::all(3), Color::premultiplied(9, 9, 9, 9));
    }
    EXPECT_TRUE(records.records().empty()) << "too narrow, too low, or no room inside the corners";

    paint_soft_shadow(painter, Rect{{10, 10}, {50, 34}}, 5,
                      Shadow{ImVec2(0, 1), 4, 0, Color::premultiplied(0, 0, 0, 64)});
    ASSERT_FALSE(records.records().empty());
    const PaintRecord& outer = records.records().front();
    // Half the blur of 4 widens each side by 2 and the offset moves the result down by 1: left 10
    // - 2 = 8, top 10 - 2 + 1 = 9, right 50 + 2 = 52, bottom 34 + 2 + 1 = 37. The outermost layer
    // is recorded first.
    EXPECT_EQ(outer.geometry, (std::vector<float>{8, 9, 52, 37})) << "blur/2 beyond, offset down";
    // Copied because the recorder is cleared on the next line and used again for the covered
    // variant. The size check before the loop keeps the index within both lists.
    const std::vector<PaintRecord> open(records.records().begin(), records.records().end());
    records.clear();
    paint_soft_shadow(painter, Rect{{10, 10}, {50, 34}}, 5,
                      Shadow{ImVec2(0, 1), 4, 0, Color::premultiplied(0, 0, 0, 64)}, true);
    ASSERT_EQ(records.records().size(), open.size()) << "a covered shadow records every layer";
    for (std::size_t i = 0; i < open.size(); ++i) {
        EXPECT_EQ(records.records()[i].geometry, open[i].geometry) << "layer " << i;
        EXPECT_EQ(records.records()[i].colour, open[i].colour) << "layer " << i;
    }
    records.clear();
    // Three calls that must leave no record: a shadow under a rectangle 1 wide, a default Shadow,
    // and a fill for a rectangle half a pixel wide.
    paint_soft_shadow(painter, Rect{{10, 10}, {11, 34}}, 5,
                      Shadow{ImVec2(0, 1), 4, 0, Color::premultiplied(0, 0, 0, 64)});
    paint_soft_shadow(painter, Rect{{10, 10}, {50, 34}}, 5, Shadow{});
    fill_rounded_rect(painter, Rect{{0, 0}, {0.5f, 9}}, {}, Color::opaque(1, 2, 3));
    EXPECT_TRUE(records.records().empty());
}

TEST(ButtonHelpers, DedupCloseValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::vector<float> in;
        std::vector<float> out;
    };
    // Each value is compared with the last one kept, not with its neighbour. In the first row 0.03
    // is dropped as too close to 0, then 0.06 is measured against 0 and stays. The distance is
    // absolute, so in the unsorted last row 0.1 survives after 0.2, while 0.13 is dropped next to
    // 0.1.
    const Row rows[] = {
        {{0, 0.03f, 0.06f, 0.2f}, {0, 0.06f, 0.2f}},
        {{}, {}},
        {{1, 1, 1}, {1}},
        {{0.2f, 0.1f, 0.13f}, {0.2f, 0.1f}},
    };
    for (const Row& row : rows) {
        std::vector<float> values = row.in;
        dedup_close_values(values);
        EXPECT_EQ(values, row.out);
    }
    // 0.01 would be dropped next to 0, but the last value kept is the one that is not a number.
    // The size is compared instead of the contents, since such a value does not equal itself.
    std::vector<float> with_nan{0, nan, 0.01f};
    dedup_close_values(with_nan);
    ASSERT_EQ(with_nan.size(), 3u) << "a difference that is not a number keeps the value";
}

TEST(ButtonHelpers, CornerSlotIsThirtySquareTenInside) {
    // The right edge is 400 - 10 = 390 and the left one 30 before it; the top is 50 + 10 = 60 and
    // the bottom 90.
    const Rect slot = corner_button_rect(Rect{{100, 50}, {400, 300}});
    EXPECT_EQ(slot, (Rect{{360, 60}, {390, 90}}));
}

TEST_F(Buttons, CalloutActionButtonTones) {
    ButtonResponse plain;
    ButtonResponse nan_width;
    // Both buttons share one frame, so their texts are recorded in the order of the calls: "Retry"
    // with tone 4 first, then "Retry again" with tone 1. A width that is not a number means no
    // fixed width.
    frame([&](Host& h) {
        plain = callout_action_button(h, "Retry", 120, 4);
        nan_width = callout_action_button(h, "Retry again", std::nanf(""), 1);
    });
    EXPECT_EQ(plain.rect.width(), 120.0f);
    EXPECT_EQ(plain.rect.height(), 24.0f);
    EXPECT_LT(nan_width.rect.width(), 120.0f) << "as wide as its content";
    const std::vector<PaintRecord> texts = of_op(painted(""), PaintOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].colour, theme.danger) << "the error tone is a Danger button";
    EXPECT_EQ(texts[1].colour, theme.text);
}

} // namespace button_test
} // namespace
} // namespace quira_kit
