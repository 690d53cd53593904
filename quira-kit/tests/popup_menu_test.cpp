// The window's popups: menu buttons that toggle and switch on a click, the
// closing rules (any click once shown, the deepest submenu deciding, Escape,
// the content's request), one popup per window, context menus that stay
// where they opened, the menu bar that wraps, and hover texts in their
// enabled and disabled forms.
#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/components/popup_menu.hpp>

#include "kit_area.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quira_kit {
namespace {
namespace popup_menu_test {

// What the scene drew in a frame.
struct Seen {
    // Each flag says whether that popup was shown in this one frame.
    bool file = false;
    bool edit = false;
    bool recent = false; // File's submenu
    bool context = false;
    bool tip = false;
    ButtonResponse target;
    // The label of the entry clicked in this frame; empty when none was.
    std::optional<std::string> chosen;
};

class PopupMenus : public KitArea {
protected:
    PopupMenus() { area_size = ImVec2(640, 400); }
    void SetUp() override { draw(); } // the widgets a first click finds

    // A menu bar (File with its "Open recent" submenu, Edit) and below it a
    // widget with a context menu and a hover text.
    Seen draw() {
        // Starts empty for each frame, so nothing carries over from an earlier one. recent is set
        // inside File's content and stays false in a frame where that content does not run.
        Seen seen;
        frame([&](Host& h) {
            menu_bar(h, Id::of("bar"), config, [&](RowLayout& row) {
                row.item([&] {
                    seen.file = menu_button(h, "File", [&](Host& m) {
                                    entry(m, "New", seen);
                                    seen.recent = menu_button(m, "Open recent", [&](Host& s) {
                                                      entry(s, "song.lutmora", seen);
                                                  }).shown;
                                    // entry must come first: it draws the item, and with the
                                    // operands swapped Quit would vanish from the menu whenever
                                    // close_on_quit is false.
                                    if (entry(m, "Quit", seen) && close_on_quit) {
                                        close_menu(m);
                                    }
                                }).shown;
                });
                row.item([&] {
                    seen.edit =
                        menu_button(h, "Edit", [&](Host& m) { entry(m, "Undo", seen); }).shown;
                });
            });
            // A fixed place, so tests can aim by coordinates: the target spans x 300 to 420 and y
            // 200 to 240.
            ImGui::SetCursorScreenPos(ImVec2(300, 200));
            // Begun in both states with the flag as its argument, so that EndDisabled has its
            // partner either way.
            ImGui::BeginDisabled(target_disabled);
            seen.target = interact(h, ImVec2(120, 40), ImGui::GetID("target"));
            ImGui::EndDisabled();
            seen.context = context_menu(h, seen.target, [&](Host& m) { entry(m, "Tie", seen); });
            // The cursor is put back after the two hover texts, whatever they do to it.
            const ImVec2 before = ImGui::GetCursorScreenPos();
            // Both forms are offered on the same response in each frame; choosing between them by
            // the widget's state is left to the two functions.
            hover_text(h, seen.target, "enabled form");
            disabled_hover_text(h, seen.target, "disabled form");
            ImGui::SetCursorScreenPos(before);
            // Asked within the frame and after the hover texts, because Dear ImGui clears a
            // window's Active flag at the start of a frame and sets it when the window is begun.
            seen.tip = tooltip_shown();
        });
        return seen;
    }
    static bool entry(Host& h, std::string_view label, Seen& seen) {
        MenuItem item = MenuItem::make(label);
        // The label doubles as the widget id, which is how centre_of finds an entry.
        item.widget_id = std::string(label);
        const bool clicked = item.ui(h).clicked;
        if (clicked) {
            seen.chosen = std::string(label);
        }
        return clicked;
    }
    static bool tooltip_shown() {
        // The name Dear ImGui gives its first tooltip window. The window outlives its tooltip, so
        // finding it is not enough and Active decides.
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip != nullptr && tip->Active;
    }
    // Looks for an id first and then for a label, so the menu buttons can be named by their text.
    // An unknown name fails the test and yields (-1, -1), which keeps the pointer off the target
    // instead of reading a null widget.
    ImVec2 centre_of(std::string_view id) const {
        const WidgetInfo* widget = host.widgets().find_by_id(id);
        if (widget == nullptr) {
            widget = host.widgets().find_by_label(id);
        }
        EXPECT_NE(widget, nullptr) << id;
        return widget != nullptr ? widget->rect.centre() : ImVec2(-1, -1);
    }
    // A click over two frames; returns what the release frame drew.
    Seen click(std::string_view id, PointerButton button = PointerButton::Primary) {
        // The position comes from what has been drawn so far, so the widget must have been on
        // screen before the click. Tests draw once more after opening a menu before they click
        // inside it.
        driver.input().move_pointer(centre_of(id));
        driver.input().press(button);
        draw();
        driver.input().release(button);
        return draw();
    }
    // Returns the frame that handles the key; the tests look for the closed menu in the frame
    // after it.
    Seen press_escape() {
        driver.input().press_key(KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, {}});
        return draw();
    }

    MenuConfig config;
    bool target_disabled = false;
    bool close_on_quit = true;
};

TEST_F(PopupMenus, AClickOpensASecondClosesAnotherButtonSwitchesAndEscapeCloses) {
    EXPECT_FALSE(draw().file) << "closed until clicked";
    EXPECT_TRUE(click("File").file) << "opens in the frame of the click";
    EXPECT_TRUE(draw().file) << "and stays open";

    click("File");
    EXPECT_FALSE(draw().file) << "a second click closes it";

    click("File");
    draw();
    Seen seen = click("Edit");
    EXPECT_TRUE(seen.edit) << "the other menu opens in the same click";
    seen = draw();
    // Checked a frame after the switch, whereas Edit is already expected in the release frame.
    EXPECT_FALSE(seen.file) << "and the first one closed";
    EXPECT_TRUE(seen.edit);

    press_escape();
    EXPECT_FALSE(draw().edit) << "Escape closed it";
}

TEST_F(PopupMenus, AClickOnAnEntryClosesItsMenuWhetherOrNotTheEntryAsked) {
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "the entry asks to close" : "the entry does not ask");
        // With false, Quit no longer calls close_menu, so only the popup's own rule for clicks can
        // close it. Both passes end with the menu closed, which the next click on File relies on
        // to open it.
        close_on_quit = asks;
        click("File");
        draw(); // shown: a popup's first frame only measures it
        EXPECT_EQ(click("Quit").chosen, "Quit");
        EXPECT_FALSE(draw().file);
    }
}

TEST_F(PopupMenus, TheDeepestOpenSubmenuDecides) {
    click("File");
    draw();
    click("Open recent");
    Seen seen = draw();
    EXPECT_TRUE(seen.recent) << "the submenu opens beside its entry";
    EXPECT_TRUE(seen.file) << "the click that opened it keeps its parent open";

    EXPECT_EQ(click("song.lutmora").chosen, "song.lutmora");
    seen = draw();
    EXPECT_FALSE(seen.recent);
    EXPECT_FALSE(seen.file) << "the submenu closed on the click, and its parent with it";

    // Escape closes one level at a time.
    click("File");
    draw();
    click("Open recent");
    draw();
    press_escape();
    seen = draw();
    EXPECT_FALSE(seen.recent);
    EXPECT_TRUE(seen.file);
    press_escape();
    EXPECT_FALSE(draw().file);
}

TEST_F(PopupMenus, AWindowHasOneOpenPopupAndAContextMenuStaysWhereItOpened) {
    click("File");
    draw();
    // Inside the target but away from its centre at (360, 220).
    driver.input().move_pointer(ImVec2(320, 210));
    driver.input().press(PointerButton::Secondary);
    draw();
    driver.input().release(PointerButton::Secondary);
    EXPECT_TRUE(draw().context);
    Seen seen = draw();
    EXPECT_TRUE(seen.context);
    EXPECT_FALSE(seen.file) << "opening the context menu closed the menu";
    // Taken once the menu has had a further frame, so this is its settled place.
    const ImVec2 anchor = centre_of("Tie");

    // Outside the target and 280 by 170 away from where the menu was opened; a menu that followed
    // the pointer would move its entry by as much.
    driver.input().move_pointer(ImVec2(600, 380));
    draw();
    EXPECT_TRUE(draw().context);
    EXPECT_EQ(centre_of("Tie").x, anchor.x);
    EXPECT_EQ(centre_of("Tie").y, anchor.y);

    click("File");
    seen = draw();
    EXPECT_FALSE(seen.context) << "the click elsewhere closed it";
    EXPECT_TRUE(seen.file);
}

TEST_F(PopupMenus, ClicksCloseAsTheMenuBarsConfigurationSays) {
    struct Case {
        MenuClose close;
        bool closed_by_entry;
        bool closed_outside;
    };
    const Case cases[] = {
        {MenuClose::OnAnyClick, true, true},
        {MenuClose::OnClickOutside, false, true},
        {MenuClose::IgnoreClicks, false, false},
    };
    // No entry asks to close here, so the configuration alone decides.
    close_on_quit = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.close));
        config.close = c.close;
        click("File");
        draw();
        click("New");
        EXPECT_EQ(!draw().file, c.closed_by_entry);
        // A click outside can be tested only on a menu that survived the click on its entry. (500,
        // 350) lies clear of the target, which ends at (420, 240).
        if (!c.closed_by_entry) {
            driver.input().move_pointer(ImVec2(500, 350));
            driver.input().press(PointerButton::Primary);
            draw();
            driver.input().release(PointerButton::Primary);
            draw();
            EXPECT_EQ(!draw().file, c.closed_outside);
        }
        // Closes the menu that IgnoreClicks leaves open and changes nothing for the others. Each
        // case must start closed, as a click on File would otherwise toggle the menu shut.
        press_escape();
        EXPECT_FALSE(draw().file);
    }
}

TEST_F(PopupMenus, AMenuLeftUndrawnForAFrameIsForgotten) {
    click("File");
    EXPECT_TRUE(draw().file);
    // One frame without the bar is enough: when it is drawn again, the menu is closed without a
    // click or a key.
    frame([](Host&) {}); // the bar is not drawn
    EXPECT_FALSE(draw().file);
    EXPECT_FALSE(popup_open(host));
}

TEST_F(PopupMenus, AHoverTextShowsAfterTheDelayInItsOwnFormOnly) {
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        target_disabled = disabled;
        // Frames without a pointer end the hover of the previous pass, so the delay starts from
        // zero for the second form.
        driver.input().remove_pointer();
        draw();
        draw();
        driver.input().move_pointer(ImVec2(360, 220));
        draw();
        driver.advance(0.3);
        EXPECT_FALSE(draw().tip) << "before the 0.45 s delay";
        // Now 0.6 s in all, past the 0.45 s; the first 0.3 s fell short. The tip is then looked
        // for one frame later.
        driver.advance(0.3);
        draw();
        EXPECT_TRUE(draw().tip);
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tip, nullptr);
        // Aligned with the target's left edge at 300; the y below is 200 + 40 + 4 = 244.
        EXPECT_FLOAT_EQ(tip->Pos.x, 300.0f);
        EXPECT_FLOAT_EQ(tip->Pos.y, 244.0f) << "4 points below the widget";
        const WidgetInfo* text = host.widgets().find_by_id("quira-hover-text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->label, disabled ? "disabled form" : "enabled form")
            << "only the form of the widget's state";
    }
}

TEST_F(PopupMenus, NoHoverTextWhileAMenuIsOpen) {
    click("File");
    driver.input().move_pointer(ImVec2(360, 220));
    draw();
    // More than twice the delay, at the point where the test above gets its tip after 0.6 s, so
    // the open menu is what holds it back. Moving the pointer without a click leaves that menu
    // open.
    driver.advance(1.0);
    draw();
    EXPECT_FALSE(draw().tip);
}

} // namespace popup_menu_test
} // namespace
} // namespace quira_kit
