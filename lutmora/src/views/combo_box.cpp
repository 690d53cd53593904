// The drop-down selector on the toolkit's combo box.
#include "views/combo_box.hpp"

#include "views/registered_widget.hpp"

#include <imgui_internal.h>

#include <cfloat>
#include <string>

namespace lutmora::views {

quira_kit::ButtonResponse combo_box(quira_kit::Host& host, const ComboSpec& spec,
                                    const std::function<void()>& list) {
    const std::string label = "##" + std::string(spec.id);
    const std::string face(spec.face);
    const ImGuiID id = ImGui::GetID(label.c_str());
    const bool was_open = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
    // Once the popup is begun the toolkit's last item is the popup's, so the
    // face's rectangle is taken from where the combo box is placed.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(spec.width);
    if (spec.max_list_height) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f),
                                            ImVec2(FLT_MAX, *spec.max_list_height));
    }
    const bool open = ImGui::BeginCombo(label.c_str(), face.c_str());

    quira_kit::ButtonResponse response;
    if (open) {
        response.rect =
            quira_kit::Rect{at, ImVec2(at.x + spec.width, at.y + ImGui::GetFrameHeight())};
        response.visible = true;
    } else {
        response.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        response.visible = ImGui::IsItemVisible();
        response.hovered = ImGui::IsItemHovered();
    }
    response.id = id;
    response.enabled = quira_kit::area_enabled(host);
    response.clicked = open && !was_open;

    register_widget(host, {spec.id, quira_kit::WidgetKind::ComboBox, face, std::nullopt, face},
                    response);

    if (open) {
        list();
        ImGui::EndCombo();
    }
    return response;
}

} // namespace lutmora::views
