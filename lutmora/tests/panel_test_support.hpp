// What the panel body tests share: a headless host with its simulated
// input, the PanelContext's data, one frame of a body drawn in a plain
// window, lookups in the widget registry, clicks and horizontal drags.
#pragma once

#include "views/panel_context.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

namespace panel_test {

class PanelTest : public ::testing::Test {
protected:
    using Draw = std::function<void(lutmora::views::PanelContext&)>;

    explicit PanelTest(ImVec2 size = ImVec2(1400, 400)) : size_(size) {
        host.set_paint_recording(true);
    }

    // One frame of `draw` in a window filling the display; the frame's
    // actions replace the last frame's.
    void frame(const Draw& draw) {
        actions.clear();
        driver.frame([&](quira_kit::Host& h) {
            quira_kit::Theme::install(h, quira_kit::Theme::dark_palette());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size_);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            lutmora::views::PanelContext context{h,       document, input,  workspace,
                                                 compact, true,     actions};
            draw(context);
            ImGui::End();
        });
    }

    // The widget of the last frame with this id, else this label.
    [[nodiscard]] const quira_kit::WidgetInfo* find(std::string_view id_or_label) const {
        const quira_kit::WidgetInfo* found = host.widgets().find_by_id(id_or_label);
        return found != nullptr ? found : host.widgets().find_by_label(id_or_label);
    }
    [[nodiscard]] const quira_kit::WidgetInfo& widget(std::string_view id_or_label) const {
        const quira_kit::WidgetInfo* found = find(id_or_label);
        EXPECT_NE(found, nullptr) << id_or_label;
        static const quira_kit::WidgetInfo none;
        return found != nullptr ? *found : none;
    }
    [[nodiscard]] bool shown(std::string_view id_or_label) const {
        return find(id_or_label) != nullptr;
    }

    // Moves to the widget, presses and releases, a frame each; the release
    // frame's actions are kept.
    void click(std::string_view id_or_label, const Draw& draw) {
        driver.input().move_pointer(widget(id_or_label).rect.centre());
        frame(draw);
        driver.input().press(quira_kit::PointerButton::Primary);
        frame(draw);
        driver.input().release(quira_kit::PointerButton::Primary);
        frame(draw);
    }

    // Opens the drop-down `list` and clicks its entry `label` (the first
    // selectable of that label, not a closed face that reads the same).
    void choose(std::string_view list, std::string_view label, const Draw& draw) {
        click(list, draw);
        frame(draw);
        const quira_kit::WidgetInfo* entry = nullptr;
        for (const quira_kit::WidgetInfo& w : host.widgets().last_frame()) {
            if (entry == nullptr && w.label == label && w.kind == quira_kit::WidgetKind::Button) {
                entry = &w;
            }
        }
        ASSERT_NE(entry, nullptr) << label;
        driver.input().move_pointer(entry->rect.centre());
        frame(draw);
        driver.input().press(quira_kit::PointerButton::Primary);
        frame(draw);
        driver.input().release(quira_kit::PointerButton::Primary);
        frame(draw);
    }

    // Drags the widget right by `points` in one move; every action queued
    // along the way.
    std::vector<lutmora::state::UiAction> drag(std::string_view id, float points,
                                               const Draw& draw) {
        std::vector<lutmora::state::UiAction> queued;
        const auto keep = [&] {
            queued.insert(queued.end(), actions.begin(), actions.end());
        };
        const ImVec2 at = widget(id).rect.centre();
        driver.input().move_pointer(at);
        frame(draw);
        driver.input().press(quira_kit::PointerButton::Primary);
        frame(draw);
        keep();
        driver.input().move_pointer(ImVec2(at.x + points, at.y));
        frame(draw);
        keep();
        frame(draw);
        keep();
        driver.input().release(quira_kit::PointerButton::Primary);
        frame(draw);
        keep();
        return queued;
    }

    quira_kit::Host host;
    ImVec2 size_;
    quira_kit::SimulatedDriver driver{host, size_};
    lutmora_engine::Document document;
    lutmora::state::WorkspaceInput input;
    lutmora::views::WorkspaceState workspace;
    bool compact = false;
    std::vector<lutmora::state::UiAction> actions;
};

} // namespace panel_test
