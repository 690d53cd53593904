/*
 * Draws small ImGui controls and describes them as kit responses. The checkbox and the section
 * header follow one path: draw the item, read its state back through last_item at once, then add
 * an entry to the host's widget registry. The drop-down hands all of this to combo_box, while the
 * text button is only described here and drawn by its caller. Nothing is kept here between frames:
 * the state lives in the caller's flag, in ImGui or in the host's clock.
 */
#include "views/controls.hpp"

#include "views/board_palette.hpp"
#include "views/combo_box.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <cmath>
#include <numbers>
#include <string>

namespace lutmora::views {
namespace {

// Reads ImGui's last item, so it must run before another item is submitted. `clicked` comes from
// the caller because controls detect a click in different ways.
quira_kit::ButtonResponse last_item(quira_kit::Host& host, bool clicked) {
    quira_kit::ButtonResponse response;
    response.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    response.id = ImGui::GetItemID();
    response.visible = ImGui::IsItemVisible();
    // Without this flag ImGui reports no hover on a disabled item.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    response.clicked = clicked;
    response.enabled = quira_kit::area_enabled(host);
    return response;
}

void register_widget(quira_kit::Host& host, const quira_kit::ButtonResponse& response,
                     quira_kit::WidgetKind kind, std::string_view widget_id, std::string_view label,
                     std::optional<bool> selected, std::optional<quira_kit::WidgetValue> value) {
    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = kind;
    widget.label = std::string(label);
    widget.enabled = response.enabled;
    widget.selected = selected;
    widget.value = std::move(value);
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
}

} // namespace

quira_kit::ButtonResponse checkbox(quira_kit::Host& host, std::string_view label, bool& value,
                                   std::string_view widget_id) {
    const ImGuiID id = quira_kit::item_id(widget_id, label, "checkbox");
    // Makes `id` itself the top of the id stack, so the checkbox's id does not depend on the
    // scopes around the call.
    ImGui::PushOverrideID(id);
    // The visible label follows the box; "##" keeps ImGui from reading the
    // label as an id, so a label may hold any text.
    const std::string shown = std::string(label) + "##checkbox";
    const bool clicked = ImGui::Checkbox(shown.c_str(), &value);
    ImGui::PopID();
    quira_kit::ButtonResponse response = last_item(host, clicked);
    if (response.visible) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // The item's rectangle also spans the label. The box is the square at its left, one frame
        // height a side: with a frame height of 20, only the leftmost 20 by 20 is outlined.
        const float side = ImGui::GetFrameHeight();
        const quira_kit::Rect box =
            quira_kit::Rect::from_size(response.rect.min, ImVec2(side, side));
        const quira_kit::Color stroke = quira_kit::Theme::current(host).border;
        quira_kit::area_painter(host, widget_id.empty() ? label : widget_id)
            .stroke_rect(box, quira_kit::CornerRadii::all(style.FrameRounding), 1.0f,
                         scale_color(stroke, style.Alpha), quira_kit::StrokeAlign::Inside);
    }
    // ImGui has already flipped `value` on a click, so the entry registered below holds the new
    // state.
    response.changed = clicked;
    register_widget(host, response, quira_kit::WidgetKind::Checkbox, widget_id, label, value,
                    std::nullopt);
    return response;
}

bool collapsing_section(quira_kit::Host& host, std::string_view title, std::string_view memory_id,
                        std::string_view widget_id) {
    // ImGui takes the id from "###" onward, so the title before it can change without closing the
    // section.
    const std::string shown = std::string(title) + "###" + std::string(memory_id);
    const bool open = ImGui::CollapsingHeader(shown.c_str());
    const quira_kit::ButtonResponse response = last_item(host, ImGui::IsItemClicked());
    register_widget(host, response, quira_kit::WidgetKind::Button, widget_id, title, open,
                    std::nullopt);
    return open;
}

quira_kit::ButtonResponse last_text_field(quira_kit::Host& host) {
    quira_kit::ButtonResponse response;
    response.rect = quira_kit::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    response.id = ImGui::GetItemID();
    response.visible = ImGui::IsItemVisible();
    response.hovered = ImGui::IsItemHovered();
    response.enabled = quira_kit::area_enabled(host);
    // Active means that the field is being edited, not merely hovered. `clicked` and `changed` are
    // left at their defaults.
    response.focused = ImGui::IsItemActive();
    return response;
}

quira_kit::ButtonResponse drop_down(quira_kit::Host& host, std::string_view widget_id, float width,
                                    std::string_view closed_text,
                                    const std::function<void()>& list) {
    // No list height is set, so the popup keeps ImGui's own limit. The spec holds views of the
    // arguments, which is enough as combo_box uses them within this call.
    ComboSpec spec;
    spec.id = widget_id;
    spec.face = closed_text;
    spec.width = width;
    return combo_box(host, spec, list);
}

quira_kit::Button text_button(std::string_view text, quira_kit::ButtonTone tone,
                              quira_kit::IconKind leading, std::string_view widget_id) {
    quira_kit::Button button;
    button.text = text;
    button.tone = tone;
    button.leading_icon = leading;
    button.widget_id = widget_id;
    return button;
}

void spinner(quira_kit::Host& host) {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the space even when the spinner is scrolled out of view, so the layout stays put.
    // The early return then also skips the repaint request, and a hidden spinner causes no extra
    // frames.
    ImGui::Dummy(ImVec2(size, size));
    if (!ImGui::IsItemVisible()) {
        return;
    }
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
    // The ring radius of 0.38 plus the dot radius of 0.08 is 0.46 of the size, so the dots stay
    // inside the reserved square.
    const float radius = size * 0.38f;
    // The fraction of the current second, in [0, 1) for a clock that counts up from zero. At 12.25
    // s it is 0.25, which puts dot 0 a quarter turn on, below the centre since y grows downward.
    const double turn = std::fmod(host.input_time(), 1.0);
    constexpr int dots = 8;
    const quira_kit::Painter painter = host.painter();
    for (int i = 0; i < dots; ++i) {
        const double angle = 2.0 * std::numbers::pi * (turn + static_cast<double>(i) / dots);
        const ImVec2 dot(centre.x + radius * static_cast<float>(std::cos(angle)),
                         centre.y + radius * static_cast<float>(std::sin(angle)));
        // The head of the turning trail is the brightest dot.
        quira_kit::Color colour = theme.accent_text;
        // Integer steps from 31 for the first dot to 255 for the last, so no dot vanishes
        // entirely.
        const auto fade = static_cast<std::uint8_t>(255 * (i + 1) / dots);
        // The channels shrink along with the alpha, which gives a premultiplied colour. For i = 3
        // the fade is 127, and a channel of 200 becomes 99. The products are computed as int, so
        // they do not overflow a byte.
        colour = quira_kit::Color{static_cast<std::uint8_t>(colour.r * fade / 255),
                                  static_cast<std::uint8_t>(colour.g * fade / 255),
                                  static_cast<std::uint8_t>(colour.b * fade / 255), fade};
        painter.fill_circle(dot, size * 0.08f, colour);
    }
    host.request_repaint_after(1.0 / 30.0);
}

} // namespace lutmora::views
