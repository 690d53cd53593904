// The workspace's small questions on the kit modal: a question as the
// sheet's title, one explaining text below it (shown as it is: it may come
// from outside) and a row of kit buttons in the footer. No close button:
// the question is left through its buttons, or, when it may be dismissed,
// by Escape or a click on the backdrop, which answer like the first button.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/icons/icon.hpp>

#include <cstddef>
#include <span>
#include <string_view>

namespace lutmora::views {

struct DecisionModal {
    std::string_view id;       // the modal's fixed id
    float width = 360.0f;      // the sheet's fixed width
    std::string_view question; // translated
    std::string_view explanation;
    bool dismissable = false; // Escape and the backdrop answer like the first button
};

struct DecisionButton {
    std::string_view text; // translated
    std::string_view widget_id;
    quira_kit::IconKind icon = quira_kit::IconKind::NoIcon;
    quira_kit::ButtonTone tone = quira_kit::ButtonTone::Secondary;
    bool enabled = true;
};

// Shows the question this frame. Returns 0 when nothing was chosen, else
// 1 + the index of the button chosen (a dismissal counts as button 0).
std::size_t show_decision_modal(quira_kit::Host& host, const DecisionModal& modal,
                                std::span<const DecisionButton> buttons);

} // namespace lutmora::views
