// A headless workspace stand-in for the title bar's menus and the
// workspace's questions: each frame draws the menu bar, the save-changes
// question and the recovery dialog inside one plain window with a panel
// context over the fixture's input and view state, and keeps the actions
// of every shown frame in order.
#pragma once

#include "i18n/context.hpp"
#include "views/menus/title_bar_menu_area.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <update_kit/update.hpp>

#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <string>
#include <string_view>
#include <vector>

namespace menus_test {

inline const ImVec2 display{900.0f, 700.0f};

class MenusTest : public ::testing::Test {
protected:
    MenusTest() { host.set_paint_recording(true); }

    void frame() {
        driver.frame([&](quira_kit::Host& h) {
            lutmora::i18n::apply_language(h, language, false);
            quira_kit::Theme::install(h, quira_kit::Theme::dark_palette());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("workspace", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            std::vector<lutmora::state::UiAction> frame_actions;
            lutmora::views::PanelContext context{host,  document, input,        workspace,
                                                 false, true,     frame_actions};
            lutmora::views::title_bar_menu_area(context);
            lutmora::views::save_changes_dialog(context);
            // The workspace disables its whole area while closing.
            ImGui::BeginDisabled(input.closing);
            lutmora::views::recovery_dialog(context, actions_enabled);
            ImGui::EndDisabled();
            ImGui::End();
            if (drive_updater) {
                // After the workspace, as the application's frame does.
                update_kit::update_frame(h, "lutmora", "0.2.2");
            }
            if (!h.will_discard()) {
                queued.insert(queued.end(), frame_actions.begin(), frame_actions.end());
            }
        });
    }
    // Enough frames, with time passing, for a modal's sizing pass and
    // entrance to be over.
    void settle() {
        frame();
        driver.advance(1.0);
        for (int i = 0; i < 4; ++i) {
            frame();
        }
    }
    void click_at(ImVec2 at) {
        driver.input().move_pointer(at);
        frame();
        driver.input().press(quira_kit::PointerButton::Primary);
        frame();
        driver.input().release(quira_kit::PointerButton::Primary);
        frame();
    }
    // Clicks the widget of the last frame with this id, else this label.
    void click(std::string_view id_or_label) {
        const quira_kit::WidgetInfo* widget = find(id_or_label);
        ASSERT_NE(widget, nullptr) << "no widget " << id_or_label;
        click_at(widget->rect.centre());
    }
    void press_escape() {
        driver.input().press_key(
            quira_kit::KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, quira_kit::Modifiers::none()});
        frame();
        frame();
    }
    [[nodiscard]] const quira_kit::WidgetInfo* find(std::string_view id_or_label) const {
        const quira_kit::WidgetInfo* widget = host.widgets().find_by_id(id_or_label);
        return widget != nullptr ? widget : host.widgets().find_by_label(id_or_label);
    }
    [[nodiscard]] bool shown(std::string_view id_or_label) const {
        return find(id_or_label) != nullptr;
    }
    [[nodiscard]] bool enabled(std::string_view id_or_label) const {
        const quira_kit::WidgetInfo* widget = find(id_or_label);
        EXPECT_NE(widget, nullptr) << "no widget " << id_or_label;
        return widget != nullptr && widget->enabled;
    }
    // The hover text shown after the pointer rested on the widget.
    [[nodiscard]] std::string hover_text_of(std::string_view id_or_label) {
        const quira_kit::WidgetInfo* widget = find(id_or_label);
        if (widget == nullptr) {
            ADD_FAILURE() << "no widget " << id_or_label;
            return {};
        }
        driver.input().move_pointer(widget->rect.centre());
        frame();
        driver.advance(1.0);
        frame();
        frame();
        const quira_kit::WidgetInfo* text = host.widgets().find_by_id("quira-hover-text");
        return text != nullptr ? text->label : std::string();
    }
    [[nodiscard]] std::vector<std::string> painted_texts() const {
        std::vector<std::string> texts;
        for (const quira_kit::PaintRecord& record : host.paint_records()) {
            if (record.op == quira_kit::PaintOp::Text) {
                texts.push_back(record.text);
            }
        }
        return texts;
    }

    quira_kit::Host host;
    quira_kit::SimulatedDriver driver{host, display};
    lutmora_engine::Document document;
    lutmora::state::WorkspaceInput input;
    lutmora::views::WorkspaceState workspace;
    lutmora_engine::LanguageSetting language = lutmora_engine::LanguageSetting::English;
    bool actions_enabled = true;
    bool drive_updater = false;
    std::vector<lutmora::state::UiAction> queued;
};

} // namespace menus_test
