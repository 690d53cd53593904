// Coloured labels, measured and painted with the kit's fonts.
#include "views/selectors/coloured_label.hpp"

#include "views/labels.hpp"
#include "views/selectors/registered_widget.hpp"

#include <imgui_internal.h>

namespace lutmora::views {

// Places a single line of text as an ImGui item by hand, in the order measure, reserve, test for
// visibility, paint and register, and returns a response the caller can attach hover text to.
quira_kit::ButtonResponse coloured_label(quira_kit::Host& host, std::string_view text,
                                         quira_kit::Color colour, std::string_view widget_id) {
    const quira_kit::TextRun run =
        quira_kit::measure_text(host, quira_kit::TextFace::Proportional, body_text_size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const quira_kit::Rect rect = quira_kit::Rect::from_size(at, run.extent);
    ImGui::ItemSize(run.extent);
    quira_kit::ButtonResponse response;
    response.rect = rect;
    // `ItemSize` has already moved the cursor, hence the saved position. Id 0 makes the item
    // non-interactive, and a clipped item gives false, which skips the painting but not the
    // registration.
    response.visible = ImGui::ItemAdd(ImRect(rect.min, rect.max), 0);
    // This asks about the last item added, so it must follow `ItemAdd`.
    response.hovered = response.visible && ImGui::IsItemHovered();
    response.enabled = quira_kit::area_enabled(host);
    if (response.visible) {
        quira_kit::paint_text_at(quira_kit::area_painter(host, widget_id), ImVec2(0, 0), text, run,
                                 at.x, at.y, colour);
    }
    register_widget(host,
                    {widget_id, quira_kit::WidgetKind::Label, text, std::nullopt, std::nullopt},
                    response);
    return response;
}

} // namespace lutmora::views
