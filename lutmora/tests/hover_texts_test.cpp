// The views' hover texts on a headless GUI context: a refused entry of a
// context menu explains itself while disabled and says nothing once it is
// enabled again; the tuning description shows only on an enabled widget.
#include "views/hover_texts.hpp"

#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
namespace hover_texts_test {

using quira_kit::ButtonResponse;
using quira_kit::Host;
using quira_kit::PointerButton;

class HoverTexts : public ::testing::Test {
protected:
    // A string button with a context menu holding the entry "Tie", refused
    // (disabled) while `refused` holds.
    void draw() {
        driver.frame([&](Host& h) {
            quira_kit::Theme::install(h, quira_kit::Theme::dark_palette());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 400));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(40, 40));
            const ButtonResponse string =
                quira_kit::interact(h, ImVec2(200, 30), ImGui::GetID("s"));
            lutmora::views::tuning_hover_text(h, string, "Standard tuning: E A D G B E");
            quira_kit::context_menu(h, string, [&](Host& m) {
                quira_kit::MenuItem tie = quira_kit::MenuItem::make("Tie");
                tie.widget_id = "string-tie";
                tie.enabled = !refused;
                const ButtonResponse entry = tie.ui(m);
                const ButtonResponse& same = lutmora::views::disabled_hover_text(
                    m, entry, "A tie needs the same fret in the previous step");
                EXPECT_EQ(&same, &entry) << "the response comes back unchanged";
            });
            ImGui::End();
        });
    }
    const quira_kit::WidgetInfo* hover_text() const {
        return host.widgets().find_by_id(quira_kit::hover_text_widget_id);
    }
    // Rests the pointer at `at` past the tooltip delay.
    void rest_at(ImVec2 at) {
        driver.input().move_pointer(at);
        draw();
        driver.advance(0.5);
        draw();
        draw();
    }

    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(640, 400)};
    bool refused = true;
};

TEST_F(HoverTexts, ARefusedEntryExplainsItselfOnlyWhileItIsRefused) {
    draw();
    rest_at(ImVec2(100, 55));
    ASSERT_NE(hover_text(), nullptr);
    EXPECT_EQ(hover_text()->label, "Standard tuning: E A D G B E");

    driver.input().press(PointerButton::Secondary);
    draw();
    driver.input().release(PointerButton::Secondary);
    draw();
    draw();
    const quira_kit::WidgetInfo* tie = host.widgets().find_by_id("string-tie");
    ASSERT_NE(tie, nullptr);
    EXPECT_FALSE(tie->enabled);
    const ImVec2 entry = tie->rect.centre();
    rest_at(entry);
    ASSERT_NE(hover_text(), nullptr) << "inside its own menu the hover text shows";
    EXPECT_EQ(hover_text()->label, "A tie needs the same fret in the previous step");

    refused = false;
    draw();
    rest_at(entry);
    ASSERT_NE(host.widgets().find_by_id("string-tie"), nullptr) << "the menu is still open";
    EXPECT_EQ(hover_text(), nullptr) << "an enabled entry has nothing to explain";
}

} // namespace hover_texts_test
} // namespace
