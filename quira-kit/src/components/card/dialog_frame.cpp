// The dialog frame's title column.
#include <quira_kit/components/card/dialog_frame.hpp>

#include <quira_kit/components/card/frame.hpp>

#include <imgui_internal.h>

#include <algorithm>

namespace quira_kit {

void dialog_title_column(Host& host, std::string_view title,
                         std::optional<std::string_view> subtitle, float width, Color title_colour,
                         Color secondary_colour, std::string_view owner) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 2.0f));
    const float column = std::max(width, 1.0f);
    wrapped_text(host, title, dialog_title_size, title_colour, column, owner);
    if (subtitle) {
        wrapped_text(host, *subtitle, dialog_subtitle_size, secondary_colour, column, owner);
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

} // namespace quira_kit
