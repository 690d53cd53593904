// Menu entries: their width and height, the check icon, the content colours
// of each kind of entry, the highlight that fades in with hover or focus,
// and disabled entries that are drawn but never clicked.
#include <quira_kit/components/menu_item.hpp>

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace quira_kit {
namespace {
namespace menu_item_test {

// Draws single menu entries in a headless host and checks them through three outputs: the
// response, the paint records and the widget registry. Each call of show runs one whole frame, so
// pointer input queued before it takes effect in that frame and fades advance from one call to the
// next. The expected counts rely on the paint records holding the latest frame alone. Colours are
// also checked directly through the two colour functions, without drawing.
class MenuItems : public ::testing::Test {
protected:
    MenuItems() { host.set_paint_recording(true); }

    // The items in a column `width` wide.
    FrameOutcome frame(float width, const std::function<void(Host&)>& draw) {
        return driver.frame([&, width](Host& h) {
            Theme::install(h, theme);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
            // The child's width is the width available to the entry, and leaving out the scrollbar
            // keeps it from taking a share.
            ImGui::BeginChild("column", ImVec2(width, 300), false, ImGuiWindowFlags_NoScrollbar);
            draw(h);
            ImGui::EndChild();
            ImGui::End();
        });
    }
    // The default of 150 is below an entry's minimum of 200, so tests that pass no width see the
    // entry's own width.
    ButtonResponse show(const MenuItem& item, float width = 150) {
        ButtonResponse response;
        frame(width, [&](Host& h) { response = item.ui(h); });
        return response;
    }
    std::vector<PaintRecord> painted(std::string_view owner, PaintOp op) const {
        std::vector<PaintRecord> records;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == owner && record.op == op) {
                records.push_back(record);
            }
        }
        return records;
    }

    // The host must be declared before the driver, whose initialiser takes it; members are
    // initialised in declaration order.
    Host host;
    SimulatedDriver driver{host, ImVec2(600, 400)};
    Theme theme = Theme::dark_palette();
};

MenuItem entry(std::string_view label, IconKind icon = IconKind::NewDocument) {
    MenuItem item = MenuItem::make(label);
    item.icon = icon;
    // This fixed id is the owner under which the tests find the entry's paint records and its
    // registered widget.
    item.widget_id = "menu";
    return item;
}

TEST_F(MenuItems, MakeGivesAnEnabledPlainEntry) {
    const MenuItem item = MenuItem::make("Open");
    EXPECT_EQ(item.label, "Open");
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.checked || item.destructive || item.attention || item.shortcut);
}

TEST_F(MenuItems, WidthIsAtLeast200OrTheLabelAndShortcutPlus64) {
    MenuItem item = entry("New");
    item.shortcut = Shortcut{Modifiers::ctrl(), SDLK_n};
    ButtonResponse response = show(item);
    EXPECT_EQ(response.rect.width(), 200.0f);
    EXPECT_EQ(response.rect.height(), 28.0f);
    EXPECT_EQ(show(item, 320).rect.width(), 320.0f) << "takes the available width";

    MenuItem long_item = entry("Review snapshots of unsaved work");
    long_item.shortcut = Shortcut{Modifiers::ctrl() | Modifiers::shift(), SDLK_s};
    response = show(long_item);
    const float label = measure_text(host, TextFace::Proportional, 13, long_item.label).extent.x;
    const float shortcut = measure_text(host, TextFace::Proportional, 12, "Ctrl+Shift+S").extent.x;
    EXPECT_FLOAT_EQ(response.rect.width(), label + shortcut + 64);
    // Shows that the text widths decided the result above, not the minimum.
    EXPECT_GT(response.rect.width(), 200.0f);

    const std::vector<PaintRecord> texts = painted("menu", PaintOp::Text);
    // The label is painted first, then the shortcut. The label starts 30 from the left and the
    // shortcut ends 9 from the right, so of the 64 added to the text widths 25 remain as the gap
    // between them.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].geometry[0], response.rect.min.x + 30);
    EXPECT_EQ(texts[0].geometry[2], 13.0f);
    EXPECT_FLOAT_EQ(texts[1].geometry[0], response.rect.max.x - shortcut - 9);
    EXPECT_EQ(texts[1].colour, theme.text_muted);
}

TEST_F(MenuItems, ACheckedEntryShowsTheCheckIconWhateverItsOwn) {
    MenuItem item = entry("Wrap", IconKind::Close);
    item.checked = true;
    const ButtonResponse response = show(item);
    // The icon is centred 15 from the left edge in a 16 by 16 box, so it spans 7 to 23 and ends
    // before the label at 30.
    const ImVec2 c(response.rect.min.x + 15, response.rect.centre().y);
    PaintRecorder check;
    // Painting the check icon into a separate recorder gives the reference shapes, so the test
    // needn't know how the icon is drawn.
    Icon::paint(IconKind::Check, Painter(nullptr, &check),
                Rect{ImVec2(c.x - 8, c.y - 8), ImVec2(c.x + 8, c.y + 8)}, theme.text);
    std::vector<PaintRecord> mine;
    for (const PaintRecord& r : host.paint_records()) {
        if (r.owner == "menu" && r.op != PaintOp::Text) {
            mine.push_back(r);
        }
    }
    // Equal counts rule out the entry's own Close icon being painted as well, and also keep the
    // loop within both lists.
    ASSERT_EQ(mine.size(), check.records().size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(mine[i].geometry, check.records()[i].geometry);
    }
    EXPECT_EQ(host.widgets().find_by_id("menu")->selected, std::optional<bool>(true));

    item.icon = IconKind::NoIcon;
    item.checked = false;
    const ButtonResponse bare = show(item);
    const std::vector<PaintRecord> painted_bare = painted("menu", PaintOp::Text);
    ASSERT_EQ(painted_bare.size(), 1u);
    EXPECT_EQ(painted_bare[0].geometry[0], bare.rect.min.x + 30) << "the label keeps its column";
    std::size_t shapes = 0;
    for (const PaintRecord& r : host.paint_records()) {
        // Records of every kind count here, so the one allowed is the label's text.
        shapes += r.owner == "menu" ? 1 : 0;
    }
    EXPECT_EQ(shapes, 1u) << "no icon for 230";
}

TEST_F(MenuItems, ContentColourOfEachKindOfEntry) {
    for (const bool dark : {true, false}) {
        const Theme t = dark ? Theme::dark_palette() : Theme::light_palette();
        // The flags pile up on this one entry: attention is still set when destructive is added,
        // and both are set when it is asked for as disabled, so each step shows which state
        // overrides the earlier ones.
        MenuItem item = entry("Delete");
        EXPECT_EQ(menu_content_colour(t, item, true), t.text);
        item.attention = true;
        EXPECT_EQ(menu_content_colour(t, item, true),
                  dark ? Color::opaque(251, 146, 60) : Color::opaque(194, 65, 12));
        item.destructive = true;
        EXPECT_EQ(menu_content_colour(t, item, true), t.danger) << "destructive wins";
        EXPECT_EQ(menu_content_colour(t, item, false), scale_color(t.text_muted, 0.5f));
    }
}

TEST_F(MenuItems, HighlightFadesInWithHover) {
    MenuItem item = entry("New");
    EXPECT_TRUE(menu_highlight_colour(theme, item, 0).is_transparent());
    EXPECT_EQ(menu_highlight_colour(theme, item, 1), theme.accent_soft);
    EXPECT_EQ(menu_highlight_colour(theme, item, 0.5f), scale_color(theme.accent_soft, 0.5f));
    item.attention = true;
    EXPECT_EQ(menu_highlight_colour(theme, item, 1).a, 34);
    EXPECT_TRUE(menu_highlight_colour(theme, item, 0.01f).is_transparent()) << "alpha 0.34 is 0";

    // With attention cleared, the drawn highlight below can be compared with the plain accent
    // colour.
    item.attention = false;
    // The first frame supplies the rectangle to aim the pointer at.
    const ButtonResponse first = show(item);
    EXPECT_TRUE(painted("menu", PaintOp::FillRect).empty()) << "no highlight at rest";
    driver.input().move_pointer(first.rect.centre());
    // This frame notices the hover and starts the fade. Once the clock has moved on by 0.2, the
    // next frame must paint the highlight at full strength.
    show(item);
    driver.advance(0.2);
    show(item);
    const std::vector<PaintRecord> fills = painted("menu", PaintOp::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].colour, theme.accent_soft);
    // The highlight is inset from the entry by 4 at the side and 1 at the top.
    EXPECT_EQ(fills[0].geometry[0], first.rect.min.x + 4);
    EXPECT_EQ(fills[0].geometry[1], first.rect.min.y + 1);
    EXPECT_EQ(fills[0].radii, CornerRadii::all(6));
}

TEST_F(MenuItems, ADisabledEntryIsDrawnMutedAndNeverClicked) {
    MenuItem item = entry("Paste");
    item.enabled = false;
    item.shortcut = Shortcut{Modifiers::ctrl(), SDLK_v};
    const ButtonResponse first = show(item);
    const std::vector<PaintRecord> texts = painted("menu", PaintOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    for (const PaintRecord& text : texts) {
        // The shortcut is dimmed too: on an enabled entry it has the full muted colour, here half
        // of it.
        EXPECT_EQ(text.colour, scale_color(theme.text_muted, 0.5f));
    }
    EXPECT_FALSE(host.widgets().find_by_id("menu")->enabled);
    driver.input().move_pointer(first.rect.centre());
    // Press and release each get their own frame, and a click is reported in the frame that sees
    // the release.
    driver.input().press(PointerButton::Primary);
    show(item);
    driver.input().release(PointerButton::Primary);
    EXPECT_FALSE(show(item).clicked);

    // The same gesture at the same spot now clicks, which proves that the pointer was on the entry
    // and that being disabled alone stopped the first click.
    item.enabled = true;
    driver.input().press(PointerButton::Primary);
    show(item);
    driver.input().release(PointerButton::Primary);
    EXPECT_TRUE(show(item).clicked);
}

} // namespace menu_item_test
} // namespace
} // namespace quira_kit
