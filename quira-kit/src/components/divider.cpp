// The divider.
#include <quira_kit/components/divider.hpp>

#include <quira_kit/host/host.hpp>

#include <imgui_internal.h>

#include <algorithm>

namespace quira_kit {

// Paints a strip in the theme's border colour across the width left in the layout, at least 1
// pixel. The cursor moves on even when the strip is clipped and not painted.
void divider(Host& host, const Theme& theme, float thickness) {
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), thickness);
    const Rect rect = Rect::from_size(ImGui::GetCurrentWindow()->DC.CursorPos, size);
    ImGui::ItemSize(size);
    if (ImGui::ItemAdd(ImRect(rect.min, rect.max), 0)) {
        host.painter().fill_rect(rect, {}, theme.border);
    }
}

} // namespace quira_kit
