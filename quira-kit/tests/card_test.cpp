// The card: its colours and decoration, margins by inset and density, the
// content width, the header only when it has content, ids, and the
// interactive card as one hoverable, clickable, focusable widget.
#include <quira_kit/components/card/card.hpp>
#include <quira_kit/components/card/dialog_frame.hpp>

#include "kit_area.hpp"

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <gtest/gtest.h>

namespace quira_kit {
namespace {
namespace card_test {

// Checks the card through its colour and frame functions called directly and through whole cards
// drawn in a test area. The fixture's show() draws one frame with a body of known size, and that
// body notes its own position and width, so margins and the header are measured from where the
// body lands in the returned rectangle. Hover, fade and focus carry over from one frame to the
// next, so the interactive tests draw several frames in a set order, with input and clock steps
// between them. The last test covers the dialog title column instead of a card.
class Cards : public KitArea {
protected:
    // Shows `card` with a body that notes where it starts and how wide it
    // may be.
    ButtonResponse show(const Card& card, std::uint64_t header_value = 0) {
        ButtonResponse response;
        frame([&](Host& h) {
            response = card.show(h, header_value, 1, [&](Host&) {
                // Read before the Dummy, which moves the cursor on. The Dummy's fixed height of 10
                // lets the margins test work out the height of the whole card.
                body_at = ImGui::GetCursorScreenPos();
                body_width = ImGui::GetContentRegionAvail().x;
                ImGui::Dummy(ImVec2(10, 10));
            });
        });
        return response;
    }
    Card plain() const {
        Card card;
        card.widget_id = "card";
        return card;
    }
    // Both hold what the latest show() measured, so a test must read them before it draws the next
    // card.
    ImVec2 body_at;
    float body_width = 0;
};

// The last argument of Card::colors is how far the hover has faded in, from 0 to 1. It acts on the
// border twice: at 0.5 the accent's share is 0.45 * 0.5 = 0.225, and the mixed colour is then
// scaled by 0.5 as well. At 0 the border has no alpha left, unless the card keeps its border or is
// selected.
TEST_F(Cards, AtRestWithoutKeepBorderACardHasNoBorder) {
    for (const Theme& palette : {Theme::dark_palette(), Theme::light_palette()}) {
        SCOPED_TRACE(palette.dark);
        const CardColours rest = Card::colors(palette, false, false, false, 0);
        EXPECT_EQ(rest.fill, palette.surface);
        EXPECT_EQ(rest.border.a, 0);
        const CardColours kept = Card::colors(palette, false, true, false, 0);
        EXPECT_EQ(kept.border,
                  mix_color(palette.surface, palette.border, palette.dark ? 0.42f : 0.34f));
        const CardColours hovered = Card::colors(palette, true, false, false, 1);
        EXPECT_EQ(hovered.fill, palette.raised);
        EXPECT_EQ(hovered.border, mix_color(palette.border, palette.accent, 0.45f));
        const CardColours half = Card::colors(palette, false, false, false, 0.5f);
        EXPECT_EQ(half.border, scale_color(mix_color(palette.border, palette.accent, 0.225f), 0.5f))
            << "the border fades in with the hover";
        const CardColours selected = Card::colors(palette, false, false, true, 0);
        EXPECT_EQ(selected.border, mix_color(palette.border, palette.accent, 0.78f));
        EXPECT_EQ(selected.fill,
                  mix_color(palette.surface, palette.accent_soft, palette.dark ? 0.65f : 0.52f));
    }
    // The drawn half of the check uses the light palette, because the dark one adds a highlight of
    // its own.
    theme = Theme::light_palette();
    show(plain());
    EXPECT_TRUE(of_op(painted("card"), PaintOp::StrokeRect).empty());
    EXPECT_TRUE(of_op(painted("card"), PaintOp::Line).empty()) << "no highlight in light at rest";
}

// The body's offset is the margin plus 1 for the stroke, and the height counts both sides. For
// inset 0 without comfortable density that is 10 + 2 * (8 + 1) = 28; for inset 2 with it, 10 + 2 *
// (18 + 1) = 48.
TEST_F(Cards, MarginsFollowInsetAndDensity) {
    struct Row {
        std::uint8_t inset;
        bool comfortable;
        float x;
        float y;
    };
    const Row rows[] = {{0, false, 10, 8}, {0, true, 12, 10},  {1, false, 14, 12},
                        {1, true, 16, 14}, {2, false, 18, 16}, {2, true, 22, 18}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << int(row.inset) << (row.comfortable ? " comfortable" : ""));
        theme.comfortable = row.comfortable;
        Card card = plain();
        card.inset = row.inset;
        const ButtonResponse response = show(card);
        EXPECT_EQ(body_at.x - response.rect.min.x, row.x + 1) << "inside the 1-pixel stroke";
        EXPECT_EQ(body_at.y - response.rect.min.y, row.y + 1) << "no header: the body at the top";
        EXPECT_EQ(response.rect.max.y - response.rect.min.y, 10 + 2 * (row.y + 1));
    }
}

// Compact density leaves a margin of 10 and a stroke of 1 on each side, 22 in all, so a width of
// 100 gives a content of 78. The content never goes below 40: a width of 40 would leave 18, so the
// card grows to 40 + 22 = 62, wider than was asked.
TEST_F(Cards, AFixedWidthGivesTheContentItsWidthLessMarginsAndStroke) {
    theme.comfortable = false;
    struct Row {
        float width;
        float content;
    };
    for (const Row& row : {Row{100, 78}, Row{40, 40}, Row{300, 278}}) {
        SCOPED_TRACE(row.width);
        Card card = plain();
        card.width = row.width;
        const ButtonResponse response = show(card);
        EXPECT_EQ(body_width, row.content);
        EXPECT_EQ(response.rect.width(), row.content + 22);
    }
    Card card = plain();
    // Unlike the content's floor of 40, the minimum height is for the whole card, margins and
    // stroke included.
    card.min_height = 120;
    EXPECT_EQ(show(card).rect.height(), 120);
}

TEST_F(Cards, TheHeaderShowsWhenATitleSubtitleOrHeaderValueIsThere) {
    Card card = plain();
    card.title = "Preferences";
    card.icon = IconKind::Settings;
    const ButtonResponse titled = show(card);
    // 9 is where a compact card without a header starts its body, the margin of 8 plus the stroke.
    // A title line has to push it at least 13 further.
    EXPECT_GT(body_at.y - titled.rect.min.y, 9 + 13) << "the body below the header";
    const std::vector<PaintRecord> texts = of_op(painted("card"), PaintOp::Text);
    // The icon adds no text record and there is no subtitle, so the title is the only text.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Preferences");
    // The card has no title or subtitle here; the value 3 is the only reason for a header. The
    // default of 0 makes none, as the margins test shows.
    const ButtonResponse valued = show(plain(), 3);
    EXPECT_GT(body_at.y - valued.rect.min.y, 9.0f) << "a header value alone makes a header";
}

// Neither card has a widget_id or a salt, so the title alone cannot tell them apart. With a salt
// the id comes from the enclosing area and the salt, and the title plays no part in it.
TEST_F(Cards, TwoCardsWithTheSameTitleInOneScopeGetDifferentIds) {
    Card card;
    card.title = "Audition";
    ButtonResponse first;
    ButtonResponse second;
    ButtonResponse salted;
    const auto draw = [&](Host& h) {
        first = card.show(h, 0, 1, {});
        second = card.show(h, 0, 1, {});
        Card with_salt = card;
        with_salt.id_salt = 42;
        salted = with_salt.show(h, 0, 1, {});
    };
    frame(draw);
    const ImGuiID first_id = first.id;
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(salted.id, Id::of("area").with_salt(42).value());
    // Hover memory and keyboard focus are kept under the id, so an id that changed between frames
    // would lose both.
    frame(draw);
    EXPECT_EQ(first.id, first_id) << "the same id every frame";
}

TEST_F(Cards, AnInteractiveCardHoversClicksAndTakesTheKeyboard) {
    Card card = plain();
    card.interactive = true;
    card.title = "Output device";
    card.width = 200;
    ButtonResponse response = show(card);
    // The card remembers its hover in the host's memory under a key made from its id. No entry may
    // exist before the first hover, so a missing one is read as false.
    const Id hovered = entry_id(KitEntry::CardHovered, Id::from_imgui(response.id));
    EXPECT_FALSE(host.memory().get<bool>(hovered).value_or(false));
    // 4 above the bottom edge lies in the margin, clear of the title and the body, so this shows
    // that the whole card takes the hover.
    driver.input().move_pointer(ImVec2(response.rect.centre().x, response.rect.max.y - 4));
    show(card);
    EXPECT_TRUE(host.memory().get<bool>(hovered).value_or(false));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    show(card); // the fade starts from the flag remembered last frame
    // 0.2 seconds is enough for the fade to end: the stroke below has the full 0.45 mix, unscaled.
    // The frame before it is needed, as the fade has to be under way when the clock moves on.
    driver.advance(0.2);
    show(card);
    const std::vector<PaintRecord> strokes = of_op(painted("card"), PaintOp::StrokeRect);
    ASSERT_EQ(strokes.size(), 1u) << "the hover's border";
    EXPECT_EQ(strokes[0].colour, mix_color(theme.border, theme.accent, 0.45f));

    // Press and release need a frame each; the click is reported in the frame that sees the
    // release over the card.
    driver.input().press(PointerButton::Primary);
    show(card);
    driver.input().release(PointerButton::Primary);
    EXPECT_TRUE(show(card).clicked);

    // With the pointer gone, focus and the second click can come only from the keys.
    driver.input().remove_pointer();
    driver.input().press_key(KeyChord{SDLK_DOWN, SDL_SCANCODE_DOWN, {}});
    show(card);
    // The show() inside the check is the second frame after the key, the one in which ImGui's move
    // has reached the card.
    ASSERT_TRUE(show(card).focused);
    driver.input().press_key(KeyChord{SDLK_RETURN, SDL_SCANCODE_RETURN, {}});
    EXPECT_TRUE(show(card).clicked);
    const std::vector<PaintRecord> rings = of_op(painted("card"), PaintOp::StrokeRect);
    ASSERT_FALSE(rings.empty());
    // The focus ring has to be the last stroke, so that the card's own border does not cover it.
    EXPECT_EQ(rings.back().colour, theme.accent);
    EXPECT_EQ(rings.back().radii, CornerRadii::all(11));
}

// An interactive card enters the widget registry as a button. Without a title its label falls back
// to "Card", and the enabled state follows ImGui's disabled scope around the card, not a field of
// the card.
TEST_F(Cards, AnInteractiveCardDescribesItselfAsAButtonWithItsTitleAndState) {
    struct Case {
        std::optional<std::string_view> title;
        bool selected;
        bool area_enabled;
        std::string_view label;
    };
    const Case cases[] = {
        {"Output device", false, true, "Output device"},
        {"Output device", true, true, "Output device"},
        {std::nullopt, true, false, "Card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.selected ? " selected" : "") +
                     (c.area_enabled ? "" : " disabled"));
        Card card = plain();
        card.interactive = true;
        card.title = c.title;
        card.selected = c.selected;
        frame([&](Host& h) {
            ImGui::BeginDisabled(!c.area_enabled);
            card.show(h, 0, 0, {});
            ImGui::EndDisabled();
        });
        const WidgetInfo* widget = host.widgets().find_by_id("card");
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->kind, WidgetKind::Button);
        EXPECT_EQ(widget->label, c.label);
        EXPECT_EQ(widget->selected, c.selected);
        EXPECT_EQ(widget->enabled, c.area_enabled);
    }
}

// Repeats the steps that make the interactive card fade, show the hand and take focus: a frame
// under the pointer, 0.2 seconds, then the down key over two frames. None of them may have an
// effect here.
TEST_F(Cards, ACardThatIsNotInteractiveNeverAnimatesNorTakesFocus) {
    Card card = plain();
    card.title = "Audition";
    ButtonResponse response = show(card);
    driver.input().move_pointer(response.rect.centre());
    show(card);
    driver.advance(0.2);
    response = show(card);
    EXPECT_TRUE(of_op(painted("card"), PaintOp::StrokeRect).empty());
    EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    driver.input().press_key(KeyChord{SDLK_DOWN, SDL_SCANCODE_DOWN, {}});
    show(card);
    EXPECT_FALSE(show(card).focused);
}

TEST_F(Cards, TheFrameDecorationHighlightHaloAndToneDownBorder) {
    const Rect rect{ImVec2(10, 10), ImVec2(110, 60)};
    for (const Theme& palette : {Theme::dark_palette(), Theme::light_palette()}) {
        SCOPED_TRACE(palette.dark);
        PaintRecorder recorder;
        const Painter painter(nullptr, &recorder);
        Card::paint_frame(painter, rect, 10, palette, false, true, Color::opaque(200, 100, 50));
        const auto records = recorder.records();
        // Only the dark palette paints the highlight, and it comes first, so the halo is record 1
        // in dark and record 0 in light. The border is last in both.
        const std::size_t highlight = palette.dark ? 1 : 0;
        ASSERT_EQ(records.size(), highlight + 2);
        const PaintRecord& halo = records[highlight];
        EXPECT_EQ(halo.width, 2.5f);
        EXPECT_EQ(halo.align, StrokeAlign::Outside);
        EXPECT_EQ(halo.radii, CornerRadii::all(12));
        // The halo's rectangle starts 1.5 outside the card's left edge, 10 - 1.5 = 8.5, and its
        // radius is 2 more than the card's 10. Its width of 2.5 then grows outward from there.
        EXPECT_EQ(halo.geometry[0], 8.5f);
        const Color a = palette.accent;
        EXPECT_EQ(halo.colour, premultiply(a.r, a.g, a.b, palette.dark ? 36 : 26));
        // A border colour that is passed in is faded by scaling, with the same 0.42 and 0.34 that
        // the kept border uses as its mix share.
        EXPECT_EQ(records.back().colour,
                  scale_color(Color::opaque(200, 100, 50), palette.dark ? 0.42f : 0.34f));
    }
}

TEST_F(Cards, TheDialogTitleColumnStacksTitleAndSubtitleInItsWidth) {
    const Color title = Color::opaque(240, 240, 240);
    const Color secondary = Color::opaque(150, 150, 150);
    frame([&](Host& h) {
        dialog_title_column(h, "Software update", std::string_view("Lutmora checks once a day"),
                            300, title, secondary, "title");
    });
    const std::vector<PaintRecord> texts = of_op(painted("title"), PaintOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    // For a text record, geometry holds x, y and then the font size.
    EXPECT_EQ(texts[0].geometry[2], 15.5f);
    EXPECT_EQ(texts[0].colour, title);
    EXPECT_EQ(texts[1].geometry[2], 12.0f);
    EXPECT_EQ(texts[1].colour, secondary);
    // The layout keeps whole pixels.
    EXPECT_NEAR(texts[1].geometry[1], texts[0].geometry[1] + 15.5f + 2, 0.5f) << "2 pixels apart";
    frame([&](Host& h) {
        dialog_title_column(h, "Software update", std::nullopt, 60, title, secondary, "title");
    });
    // There is no subtitle this time and each wrapped line is a record of its own, so more than
    // one record means that the title wrapped.
    EXPECT_GT(of_op(painted("title"), PaintOp::Text).size(), 1u) << "wrapped at 60";
}

} // namespace card_test
} // namespace
} // namespace quira_kit
