// The 16-bit drag fields on the toolkit's drag behaviour, their text drawn
// as text (prefix, value and suffix), never through a format.
#include "views/drag_value.hpp"

#include <quira_kit/host/widget_registry.hpp>

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace lutmora::views {
namespace {

// Turns any double into a valid T. For 16 unsigned bits, 70000.0 becomes 65535 and -3.2 becomes 0;
// 2.5 becomes 3 because lround takes halves away from zero.
template <typename T>
T from_drag(double value) noexcept {
    // NaN needs its own case: it compares false with both limits, so clamp would hand it on and
    // the rounding would have no defined number to return.
    if (std::isnan(value)) {
        return T{0};
    }
    // Clamping before rounding keeps the rounded result inside T, and infinities end at the nearer
    // limit.
    const double clamped = std::clamp(value, static_cast<double>(std::numeric_limits<T>::min()),
                                      static_cast<double>(std::numeric_limits<T>::max()));
    return static_cast<T>(std::lround(clamped));
}

// One drag field over `value`, showing what the field will hold; true
// when the drag moved it.
template <typename T>
bool drag_field(quira_kit::Host& host, std::string_view widget_id, double& value,
                const DragSettings& settings, std::string_view prefix,
                quira_kit::ButtonResponse& response) {
    ImGuiContext& g = *host.context();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = g.Style;
    const ImGuiID id = quira_kit::item_id(widget_id, {}, "drag-value");
    const float width = ImGui::CalcItemWidth();
    const ImRect frame(window->DC.CursorPos,
                       ImVec2(window->DC.CursorPos.x + width,
                              window->DC.CursorPos.y + g.FontSize + style.FramePadding.y * 2.0f));
    // ItemSize moves the layout on before ItemAdd tests visibility, so a clipped field takes the
    // same space as a visible one. The response's rectangle, id and enabled state are also filled
    // in first, because the caller registers the widget either way.
    ImGui::ItemSize(frame, style.FramePadding.y);
    response.rect = quira_kit::Rect{frame.Min, frame.Max};
    response.id = id;
    response.enabled = quira_kit::area_enabled(host);
    response.visible = ImGui::ItemAdd(frame, id, &frame, ImGuiItemFlags_Inputable);
    if (!response.visible) {
        return false;
    }
    response.hovered = ImGui::ItemHoverable(frame, id);
    // DragBehavior works only on the active item, so the press has to claim this id before the
    // call below. The behaviour gives it up again when the mouse button is released.
    if (response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
    }
    // These fallbacks only give the variables a value. A side without a limit is passed as a null
    // pointer below, which DragBehavior reads as unbounded.
    const double min = settings.min.value_or(-std::numeric_limits<double>::max());
    const double max = settings.max.value_or(std::numeric_limits<double>::max());
    // The "%.0f" isn't used for showing anything: DragBehavior rounds the dragged value to its
    // format, so the field moves in whole numbers.
    const bool moved = ImGui::DragBehavior(id, ImGuiDataType_Double, &value, settings.speed,
                                           settings.min ? &min : nullptr,
                                           settings.max ? &max : nullptr, "%.0f", 0);
    // Read after DragBehavior, which may just have released the item, so the fill colour below
    // matches the state the frame ends with.
    response.held = g.ActiveId == id;
    ImGui::RenderNavHighlight(frame, id);
    const ImU32 fill = ImGui::GetColorU32(response.held      ? ImGuiCol_FrameBgActive
                                          : response.hovered ? ImGuiCol_FrameBgHovered
                                                             : ImGuiCol_FrameBg);
    ImGui::RenderFrame(frame.Min, frame.Max, fill, true, style.FrameRounding);
    // Goes through the same conversion as the stored value, so a drag past the type's range shows
    // 65535 and not the larger double.
    const std::string text = fmt::format("{}{}{}", prefix, from_drag<T>(value), settings.suffix);
    ImGui::RenderTextClipped(frame.Min, frame.Max, text.data(), text.data() + text.size(), nullptr,
                             ImVec2(0.5f, 0.5f));
    return moved;
}

template <typename T>
quira_kit::ButtonResponse drag_integer(quira_kit::Host& host, std::string_view widget_id, T& field,
                                       const DragSettings& settings, std::string_view prefix) {
    // The drag works on a copy, and the field is written only when the drag reports a move.
    double value = static_cast<double>(field);
    quira_kit::ButtonResponse response;
    if (drag_field<T>(host, widget_id, value, settings, prefix, response)) {
        const T stored = from_drag<T>(value);
        // Compares integers, not doubles: a field at 65535 without an upper limit can be dragged
        // on to 65540, which is stored as 65535 again and doesn't count as a change.
        response.changed = stored != field;
        field = stored;
    }
    // Registered even when the field is clipped, with the value it holds after this frame's drag.
    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = quira_kit::WidgetKind::Slider;
    widget.enabled = response.enabled;
    widget.value = static_cast<double>(field);
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
    return response;
}

} // namespace

std::uint16_t u16_from_drag(double value) noexcept {
    return from_drag<std::uint16_t>(value);
}

std::int16_t i16_from_drag(double value) noexcept {
    return from_drag<std::int16_t>(value);
}

quira_kit::ButtonResponse drag_u16(quira_kit::Host& host, std::string_view widget_id,
                                   std::uint16_t& field, const DragSettings& settings,
                                   std::string_view prefix) {
    return drag_integer(host, widget_id, field, settings, prefix);
}

quira_kit::ButtonResponse drag_i16(quira_kit::Host& host, std::string_view widget_id,
                                   std::int16_t& field, const DragSettings& settings) {
    return drag_integer(host, widget_id, field, settings, {});
}

} // namespace lutmora::views
