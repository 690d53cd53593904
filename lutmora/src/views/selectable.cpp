// Selectable labels over the toolkit's selectable, registered like every
// view widget.
#include "views/selectable.hpp"

#include <quira_kit/host/widget_registry.hpp>

#include <imgui_internal.h>

namespace lutmora::views {

// Decides when two choices count as equal and draws the label that stands for one of them. The
// comparisons look at the number only when the kind uses it: two open strings with frets 0 and 3
// match, while fretted 3 and 5 differ. The label runs the toolkit's selectable without text,
// paints the text itself, then registers the result with the host.
bool same_choice(const StringChoice& a, const StringChoice& b) noexcept {
    return a.kind == b.kind && (a.kind != StringChoiceKind::Fret || a.fret == b.fret);
}

bool same_choice(const PlayTarget& a, const PlayTarget& b) noexcept {
    return a.kind == b.kind && (a.kind != PlayTargetKind::Step || a.step == b.step);
}

quira_kit::ButtonResponse selectable_label(quira_kit::Host& host, bool selected,
                                           std::string_view label, std::string_view widget_id) {
    const ImGuiID id = quira_kit::item_id(widget_id, label, "selectable");
    // The label is shown as it is; the id is the one above, so a label
    // holding "##" neither loses text nor changes the id.
    const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Taken before the selectable is submitted, because that moves the cursor on; the baseline
    // offset lines the text up with others on the same row.
    const ImVec2 text_at(window->DC.CursorPos.x,
                         window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    // Overriding the id makes the item's id depend on `id` alone, not on the enclosing id stack,
    // so two labels with equal inputs in one window would collide.
    ImGui::PushOverrideID(id);
    const bool clicked = ImGui::Selectable("##selectable", selected, 0, text);
    ImGui::PopID();
    quira_kit::ButtonResponse response;
    // These queries describe the last submitted item, so no other item may come between the
    // selectable and them.
    response.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    response.id = ImGui::GetItemID();
    response.visible = ImGui::IsItemVisible();
    response.hovered = ImGui::IsItemHovered();
    response.clicked = clicked;
    response.enabled = quira_kit::area_enabled(host);
    // Only the painting is skipped when the label is out of view; it is still registered below.
    if (response.visible) {
        ImGui::GetWindowDrawList()->AddText(
            text_at, ImGui::GetColorU32(response.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled),
            label.data(), label.data() + label.size());
    }

    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = quira_kit::WidgetKind::Button;
    widget.label = std::string(label);
    widget.enabled = response.enabled;
    widget.selected = selected;
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
    return response;
}

} // namespace lutmora::views
