// The text badge.
#include <quira_kit/components/text_badge.hpp>

#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <string>

namespace quira_kit {

// Measures and draws a short text on a rounded tint of its role colour. The box is the text plus 7
// on the left and right and 3 above and below; ui reserves exactly that box and centres the text
// in it. The badge is registered as a label widget even when it is clipped, and only the painting
// is skipped.
ImVec2 Text::size(Host& host) const {
    const TextRun run = measure_text(host, TextFace::Proportional, text_badge_size, text);
    return ImVec2(run.extent.x + 14.0f, run.extent.y + 6.0f);
}

ButtonResponse Text::ui(Host& host) const {
    const Theme theme = Theme::for_ui(host, ImGui::GetCurrentWindow());
    const Color colour = role_text_colour(theme, role);
    const TextRun run = measure_text(host, TextFace::Proportional, text_badge_size, text);
    const ImVec2 extent = size(host);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ButtonResponse response;
    response.rect = Rect::from_size(window->DC.CursorPos, extent);
    ImGui::ItemSize(extent);
    // Id 0 adds the item for layout and clipping only, so nothing here sets a click or hover.
    response.visible = ImGui::ItemAdd(ImRect(response.rect.min, response.rect.max), 0);

    WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = WidgetKind::Label;
    widget.label = std::string(text);
    widget.enabled = area_enabled(host);
    widget.rect = response.rect;
    host.widgets().add(std::move(widget));

    if (response.visible) {
        const Painter painter = area_painter(host, widget_id);
        painter.fill_rect(response.rect, CornerRadii::all(6),
                          premultiply(colour.r, colour.g, colour.b, 20));
        const ImVec2 c = response.rect.centre();
        paint_text_at(painter, ImVec2(0.5f, 0.5f), text, run, c.x, c.y, colour);
    }
    return response;
}

} // namespace quira_kit
