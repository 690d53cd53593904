// Questions on the kit modal.
#include "views/dialogs/decision_modal.hpp"

#include "views/labels.hpp"

#include <quira_kit/components/modal/modal.hpp>

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace lutmora::views {
namespace {

// Carries over what a kit button needs for measuring and drawing. `enabled` is left out because
// show_decision_modal hands it to add_enabled.
quira_kit::Button kit_button(const DecisionButton& button) {
    quira_kit::Button kit;
    kit.text = button.text;
    kit.tone = button.tone;
    kit.leading_icon = button.icon;
    kit.widget_id = button.widget_id;
    return kit;
}

} // namespace

std::size_t show_decision_modal(quira_kit::Host& host, const DecisionModal& modal,
                                std::span<const DecisionButton> buttons) {
    quira_kit::Modal sheet;
    sheet.id = modal.id;
    sheet.title = modal.question;
    sheet.max_width = modal.width;
    sheet.show_close_button = false;
    sheet.close_on_scrim = modal.dismissable;
    sheet.close_on_escape = modal.dismissable;

    // Written by the footer through its reference capture and read after show() returns.
    std::size_t chosen = 0;
    const auto body = [&](quira_kit::Host& area) {
        wrapped_label(area, modal.explanation, LabelWrap::Wrap);
    };
    // The buttons sit at the footer's right end, in their order.
    const auto footer = [&](quira_kit::Host& area) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        float total = 0.0f;
        for (const DecisionButton& button : buttons) {
            total += kit_button(button).size_in_area(area).x;
        }
        // Three buttons have two gaps. The size is unsigned, so without the empty check 0 - 1
        // would wrap to a huge spacing.
        total += spacing * static_cast<float>(buttons.empty() ? 0 : buttons.size() - 1);
        const float room = ImGui::GetContentRegionAvail().x;
        // With 300 points of room and a 340 point row the shift is 0, so the row starts at the
        // left edge rather than before it.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(room - total, 0.0f));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0) {
                ImGui::SameLine(0.0f, spacing);
            }
            // add_enabled comes first in the condition, so every button is still drawn after one
            // was chosen; the first click in order wins.
            if (kit_button(buttons[i]).add_enabled(area, buttons[i].enabled).clicked &&
                chosen == 0) {
                chosen = i + 1;
            }
        }
    };
    const quira_kit::ModalResult result = sheet.show(host, body, footer);
    // A clicked button outranks a dismissal of the same frame. Without buttons there is no first
    // one to answer like, so the result stays 0.
    if (chosen == 0 && result.closed && modal.dismissable && !buttons.empty()) {
        chosen = 1;
    }
    return chosen;
}

} // namespace lutmora::views
