// Menu entries with translated labels and icons chosen by the English
// label, drawn on a headless GUI context.
#include "i18n/context.hpp"
#include "views/menu_items.hpp"

#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace menu_items_test {

using lutmora::views::menu_icon;
using lutmora::views::menu_item_with_icon;
using lutmora_engine::LanguageSetting;
using quira_kit::Host;
using quira_kit::IconKind;
using quira_kit::PaintOp;
using quira_kit::PaintRecord;

// The choice works on the untranslated source string, which is why the translated 另存为… gets 76
// although its English form "Save As…" gets 54. Each near miss changes a single thing: three dots
// in place of the one ellipsis character, a dropped ellipsis, a lower-case initial, a trailing
// space.
TEST(MenuIcon, ChoosesTheIconByTheExactEnglishLabel) {
    struct Case {
        std::string_view label;
        int icon;
    };
    const Case cases[] = {
        {"New", 55},
        {"Open\u2026", 51},
        {"Save", 65},
        {"Save As\u2026", 54},
        {"Export\u2026", 64},
        {"Undo", 77},
        {"Redo", 78},
        {"About", 132},
        {"Settings\u2026", 195},
        // Anything else, near misses included, shows the close mark.
        {"Quit", 76},
        {"Open...", 76},
        {"Settings", 76},
        {"save", 76},
        {"Save ", 76},
        {"", 76},
        {"另存为…", 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        // Comparing the enum as a number pins the numeric value of each icon kind, so renumbering
        // the kinds fails here as well as choosing another one.
        EXPECT_EQ(static_cast<int>(menu_icon(c.label)), c.icon);
    }
}

class MenuItemWithIcon : public ::testing::Test {
protected:
    // painted_shapes() and painted_texts() both read the host's paint records, so recording has to
    // be on before the first frame is drawn.
    MenuItemWithIcon() { host.set_paint_recording(true); }

    // One frame in `preference`'s language with the entries of `draw` in a
    // menu column.
    void frame(LanguageSetting preference, const std::function<void(Host&)>& draw) {
        driver.frame([&](Host& h) {
            // The language is applied inside the frame and before `draw`, so the entries of this
            // very frame already look up their labels in it.
            lutmora::i18n::apply_language(h, preference, false);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            // The window keeps one name across frames, so a press in one frame and the release in
            // the next reach the same entry.
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
            draw(h);
            ImGui::End();
        });
    }
    // What the frame painted apart from texts: the icon, while the pointer
    // is away.
    std::vector<PaintRecord> painted_shapes() const {
        std::vector<PaintRecord> shapes;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.op != PaintOp::Text) {
                shapes.push_back(record);
            }
        }
        return shapes;
    }
    std::vector<std::string> painted_texts() const {
        std::vector<std::string> texts;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.op == PaintOp::Text) {
                texts.push_back(record.text);
            }
        }
        return texts;
    }

    // Declared before the driver, whose initializer takes it: members are built in the order of
    // declaration.
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(600, 400)};
};

// Each case is found by its shown text but checked against the icon of its English label, so a
// lookup that used the translation for both would fail on "另存为…".
TEST_F(MenuItemWithIcon, ShowsTheTranslatedLabelWithTheEnglishLabelsIcon) {
    struct Case {
        LanguageSetting language;
        std::string_view label;
        std::string_view shown;
    };
    const Case cases[] = {
        {LanguageSetting::English, "Save As\u2026", "Save As\u2026"},
        {LanguageSetting::SimplifiedChinese, "Save As\u2026", "另存为…"},
        {LanguageSetting::SimplifiedChinese, "Settings\u2026", "设置…"},
        {LanguageSetting::SimplifiedChinese, "Save", "保存"}, // the kit's word
        {LanguageSetting::SimplifiedChinese, "Quit", "Quit"}, // in no catalog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " shown as " + std::string(c.shown));
        frame(c.language, [&](Host& h) { menu_item_with_icon(h, c.label, true); });
        const quira_kit::WidgetInfo* widget = host.widgets().find_by_label(c.shown);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->enabled);
        // Comparing the whole list also proves that an entry without a shortcut paints no second
        // text.
        EXPECT_EQ(painted_texts(), std::vector<std::string>{std::string(c.shown)});

        // The icon the kit paints for the English label's kind, in the
        // entry's icon square.
        const ImVec2 centre(widget->rect.min.x + 15, widget->rect.centre().y);
        // The expected strokes come from the kit's own painter, drawn into a separate recorder, so
        // no icon coordinates are written down here.
        quira_kit::PaintRecorder expected;
        // The square is 16 points wide around a centre 15 points from the entry's left edge, so it
        // spans 7 to 23 points from that edge. The black is arbitrary, since only geometry is
        // compared below.
        quira_kit::Icon::paint(
            menu_icon(c.label), quira_kit::Painter(nullptr, &expected),
            quira_kit::Rect{ImVec2(centre.x - 8, centre.y - 8), ImVec2(centre.x + 8, centre.y + 8)},
            quira_kit::Color::opaque(0, 0, 0));
        const std::vector<PaintRecord> shapes = painted_shapes();
        // Has to stop the test on a mismatch, because the loop indexes both lists by the same `i`.
        ASSERT_EQ(shapes.size(), expected.records().size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(shapes[i].geometry, expected.records()[i].geometry);
        }
    }
}

TEST_F(MenuItemWithIcon, ShowsItsShortcut) {
    frame(LanguageSetting::English, [](Host& h) {
        menu_item_with_icon(h, "Save", true,
                            quira_kit::Shortcut{quira_kit::Modifiers::ctrl(), SDLK_s});
    });
    // The order matters too: the label is painted first, then the shortcut spelled out with its
    // modifier.
    EXPECT_EQ(painted_texts(), (std::vector<std::string>{"Save", "Ctrl+S"}));
}

TEST_F(MenuItemWithIcon, OnlyAnEnabledItemReportsAClick) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // `draw` overwrites this in every frame, so after each frame it holds that frame's answer
        // and not a click remembered from an earlier one.
        bool clicked = false;
        const auto draw = [&](Host& h) {
            clicked = menu_item_with_icon(h, "Open\u2026", enabled);
        };
        // A first frame without the pointer registers the entry, which gives the rectangle to aim
        // at.
        frame(LanguageSetting::English, draw);
        const quira_kit::WidgetInfo* widget = host.widgets().find_by_label("Open\u2026");
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->enabled, enabled);

        driver.input().move_pointer(widget->rect.centre());
        driver.input().press(quira_kit::PointerButton::Primary);
        frame(LanguageSetting::English, draw);
        EXPECT_FALSE(clicked) << "a press alone is no click";
        driver.input().release(quira_kit::PointerButton::Primary);
        frame(LanguageSetting::English, draw);
        // The click is reported in the release frame, and the same gesture on the disabled entry
        // leaves the result false.
        EXPECT_EQ(clicked, enabled);
        // Takes the pointer off the entry, so the next pass starts without a leftover hover.
        driver.input().remove_pointer();
    }
}

} // namespace menu_items_test
} // namespace
