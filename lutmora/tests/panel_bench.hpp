// A panel body drawn headless in a plain window: the host, a simulated
// driver, a workspace input holding the document, the view state and the
// frame's actions, with clicks and key presses on registered widgets.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace panel_bench {

class PanelBench {
public:
    using Body = std::function<void(lutmora::views::PanelContext&)>;

    explicit PanelBench(lutmora_engine::Document document = {}) {
        input.document = std::move(document);
        input.document_token = lutmora::views::fresh_document_token();
        host.set_paint_recording(true);
    }

    // One frame of `body` in a window covering the display; the actions it
    // queued are added to `actions`.
    void frame(const Body& body) {
        driver.frame([&](quira_kit::Host& h) {
            quira_kit::Theme::install(h, lutmora::views::palette_for_theme(dark));
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            lutmora::views::PanelContext context{h,       input.document, input,  workspace,
                                                 compact, dark,           actions};
            body(context);
            ImGui::End();
        });
    }
    void frames(const Body& body, int count) {
        for (int i = 0; i < count; ++i) {
            frame(body);
        }
    }

    [[nodiscard]] const quira_kit::WidgetInfo* widget(std::string_view id) const {
        return host.widgets().find_by_id(id);
    }
    [[nodiscard]] const quira_kit::WidgetInfo* labelled(std::string_view label) const {
        return host.widgets().find_by_label(label);
    }

    // Whether the kit button `owner` was painted with the fill of a
    // secondary button drawn active (selected).
    [[nodiscard]] bool painted_active(std::string_view owner) const {
        const quira_kit::Theme theme = lutmora::views::palette_for_theme(dark);
        const quira_kit::Color active =
            quira_kit::tone_colours(theme, quira_kit::ButtonTone::Secondary, true).fill;
        for (const quira_kit::PaintRecord& record : host.paint_records()) {
            if (record.owner == owner && record.op == quira_kit::PaintOp::FillRect &&
                record.colour == active) {
                return true;
            }
        }
        return false;
    }

    // Hovers, presses and releases over the widget's centre, one frame each,
    // then draws one more frame, so the registry shows what the click
    // changed (and a popup it opened has settled its layout).
    void click_at(const quira_kit::WidgetInfo* target, const Body& body) {
        ASSERT_NE(target, nullptr);
        driver.input().move_pointer(target->rect.centre());
        frame(body);
        driver.input().press(quira_kit::PointerButton::Primary);
        frame(body);
        driver.input().release(quira_kit::PointerButton::Primary);
        frame(body);
        frame(body);
    }
    void click(std::string_view id, const Body& body) {
        const quira_kit::WidgetInfo* target = widget(id);
        ASSERT_NE(target, nullptr) << id;
        click_at(target, body);
    }
    void key(SDL_Keycode key, SDL_Scancode scancode, quira_kit::Modifiers modifiers,
             const Body& body) {
        driver.input().press_key(quira_kit::KeyChord{key, scancode, modifiers});
        frame(body);
    }
    void type(std::string text, const Body& body) {
        driver.input().type(std::move(text));
        frame(body);
    }

    quira_kit::Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(1200, 600)};
    ImVec2 size{1200, 600};
    lutmora::state::WorkspaceInput input;
    lutmora::views::WorkspaceState workspace;
    std::vector<lutmora::state::UiAction> actions;
    bool compact = false;
    bool dark = true;
};

} // namespace panel_bench
