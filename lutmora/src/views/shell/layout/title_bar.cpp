// The title bar, its drag area and the About dialog's product art.
#include "views/shell/layout/title_bar.hpp"

#include "views/board_palette.hpp"
#include "views/layout.hpp"
#include "views/menus/main_menu_bar.hpp"
#include "views/menus/title_bar_menu_area.hpp"
#include "views/runtime.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

namespace lutmora::views {
namespace {

using quira_kit::Host;
using quira_kit::Rect;

// One press of the primary button on the bar, from the press to its
// release.
struct BarPress {
    ImVec2 screen{0.0f, 0.0f}; // where it was pressed, on the screen
    // A double click's second press, which toggled maximized: it moves
    // nothing, whatever the pointer does until the release.
    bool toggled = false;
    bool moving = false; // the window was asked to move
};

// This frame's press of the primary button on the bar, if any (the last
// one: a frame takes at most one change of a button).
std::optional<quira_kit::PointerEvent> press_on(const Host& host, const Rect& area) {
    std::optional<quira_kit::PointerEvent> found;
    for (const quira_kit::PointerEvent& event : host.input().pointer_events()) {
        if (event.button == quira_kit::PointerButton::Primary && event.pressed &&
            area.contains(event.position)) {
            found = event;
        }
    }
    return found;
}

// Whether the pointer has gone far enough from the press to be a drag, as
// ImGui's own threshold measures it, on the screen: a window that the
// window manager moves, maximizes or restores under a held button moves
// the pointer in the window's coordinates, never on the screen.
bool dragged_from(const Host& host, ImVec2 pressed) {
    const std::optional<ImVec2> pointer = host.input().pointer_screen_position();
    if (!pointer) {
        return false;
    }
    const float dx = pointer->x - pressed.x;
    const float dy = pointer->y - pressed.y;
    const float threshold = ImGui::GetIO().MouseDragThreshold;
    return dx * dx + dy * dy >= threshold * threshold;
}

// The whole bar as one interactive area under the row: a double click
// toggles maximized, a drag that starts on it asks the window system to
// move the window (once per drag).
void drag_area(Host& host, const Rect& area, bool sense) {
    const ImGuiID id =
        ImGui::GetID(title_bar_drag_id.data(), title_bar_drag_id.data() + title_bar_drag_id.size());
    const ImRect bb(area.min, area.max);
    ImGui::ItemAdd(bb, id);
    bool hovered = false;
    bool held = false;
    if (sense) {
        ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
        ImGui::SetItemAllowOverlap();
    }
    register_workspace_widget(host, title_bar_drag_id, quira_kit::WidgetKind::Other, area, {}, id);
    if (!sense) {
        return;
    }
    // Where the window system starts a move only from the press itself,
    // the platform does so for this region and the press never reaches the
    // frame; elsewhere the press, the double click and the drag come here
    // (the row's menus declare their own area above).
    host.viewport().declare_hit_region(
        quira_kit::HitRegion{area, quira_kit::HitKind::Draggable, {}});
    const quira_kit::Id key = quira_kit::Id::from_imgui(id).with("press");
    // The platform counts presses in a row by their own times, whatever the
    // frames' pace: 2 is a double click's second.
    const std::optional<quira_kit::PointerEvent> press = press_on(host, area);
    if (hovered && press && press->clicks == 2) {
        host.viewport().send(
            quira_kit::viewport_command::SetMaximized{!viewport_is_maximized(host)});
        host.memory().store(key, BarPress{press->on_screen(), true, false});
        return;
    }
    if (!held) {
        host.memory().remove<BarPress>(key);
        return;
    }
    if (press) {
        host.memory().store(key, BarPress{press->on_screen(), false, false});
    }
    const std::optional<BarPress> pressed = host.memory().get<BarPress>(key);
    if (!pressed || pressed->toggled || pressed->moving || !dragged_from(host, pressed->screen)) {
        return;
    }
    host.memory().store(key, BarPress{pressed->screen, false, true});
    host.viewport().send(quira_kit::viewport_command::BeginDrag{pressed->screen});
}

// One line of 13-point text at (x, top), centred in the row; returns its
// right edge.
float row_text(Host& host, std::string_view text, std::string_view widget_id,
               quira_kit::Color colour, float x, float top) {
    const quira_kit::TextRun run =
        quira_kit::measure_text(host, quira_kit::TextFace::Proportional, title_text_size, text);
    const Rect rect =
        Rect::from_size(ImVec2(x, top + (title_row_height - run.extent.y) * 0.5f), run.extent);
    ImGui::ItemAdd(ImRect(rect.min, rect.max), 0);
    quira_kit::paint_text_at(quira_kit::area_painter(host, widget_id), ImVec2(0.0f, 0.0f), text,
                             run, rect.min.x, rect.min.y, colour);
    register_workspace_widget(host, widget_id, quira_kit::WidgetKind::Label, rect, text);
    return rect.max.x;
}

} // namespace

quira_kit::Color title_highlight_colour(quira_kit::Color fill) noexcept {
    const std::uint8_t alpha =
        fill.r < 128 ? title_highlight_alpha_dark : title_highlight_alpha_light;
    return quira_kit::Color::premultiplied(alpha, alpha, alpha, alpha);
}

TitleBarResult window_titlebar(Host& host, PanelLayout& layout,
                               const quira_kit::StyleColors& colours,
                               const quira_kit::WindowControlLabels& labels, bool show_controls,
                               const std::function<void()>& content) {
    const quira_kit::WindowStateFlags flags = quira_kit::window_state_flags(host);
    const bool maximized = viewport_is_maximized(host);
    const bool square = !show_controls || flags.maximized || flags.fullscreen;
    const EdgePanel panel = title_bar_panel(square);
    TitleBarResult result;
    result.rect = layout.panel(host, panel, [&] {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const Rect area{window->Pos,
                        ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
        const bool focused = viewport_is_focused(host);
        drag_area(host, area, show_controls);

        const ImVec2 row_origin = window->DC.CursorStartPos;
        const float right = window->ContentRegionRect.Max.x;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float row_width =
            std::max(0.0f, right - row_origin.x - window_controls_strip_width - spacing);
        ImGui::SetCursorScreenPos(row_origin);
        sized_area(host, "velmor-titlebar-row", ImVec2(row_width, title_row_height), content);

        ImGui::SetCursorScreenPos(ImVec2(right - window_controls_strip_width, row_origin.y));
        if (show_controls) {
            result.close_clicked =
                quira_kit::show_window_controls(host, colours, maximized, focused, labels);
        } else {
            ImGui::Dummy(ImVec2(window_controls_strip_width, title_row_height));
        }
    });

    const Rect& bar = result.rect;
    const float y = bar.min.y + 0.5f;
    host.painter()
        .owned_by("velmor-titlebar-highlight")
        .line(ImVec2(bar.min.x + panel.radii.top_left, y),
              ImVec2(bar.max.x - panel.radii.top_right, y), 1.0f,
              title_highlight_colour(colours.panel_fill));
    return result;
}

TitleBarResult title_bar(Host& host, PanelLayout& layout, const quira_kit::StyleColors& colours,
                         std::string_view title, std::string_view unsaved_marker,
                         std::optional<ImTextureID> icon, PanelContext& menu_context) {
    return window_titlebar(
        host, layout, colours, quira_kit::english_window_control_labels(), true, [&] {
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const float right = ImGui::GetCurrentWindow()->ContentRegionRect.Max.x;
            const float spacing = ImGui::GetStyle().ItemSpacing.x;
            float x = origin.x;
            if (icon) {
                const Rect image = Rect::from_size(
                    ImVec2(x, origin.y + (title_row_height - title_icon_side) * 0.5f),
                    ImVec2(title_icon_side, title_icon_side));
                ImGui::ItemAdd(ImRect(image.min, image.max), 0);
                ImGui::GetWindowDrawList()->AddImage(*icon, image.min, image.max);
                x = image.max.x + spacing;
            }
            x = row_text(host, title, "velmor-titlebar-title", colours.text, x, origin.y) + spacing;
            if (!unsaved_marker.empty()) {
                x = row_text(host, unsaved_marker, "velmor-titlebar-unsaved", colours.weak_text, x,
                             origin.y) +
                    spacing;
            }
            ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
            // The menus take presses; the rest of the row moves the window.
            float menus_right = x;
            const Rect menu = sized_area(host, "velmor-titlebar-menu",
                                         ImVec2(std::max(0.0f, right - x), title_row_height),
                                         [&] { title_bar_menu_area(menu_context); });
            // The menu bar spans the rest of the row; only its titles take
            // presses, so the bar is as wide as its last title reaches.
            for (const quira_kit::WidgetInfo& widget : host.widgets().current()) {
                if (std::ranges::find(menu_title_ids, widget.id) != menu_title_ids.end()) {
                    menus_right = std::max(menus_right, widget.rect.max.x);
                }
            }
            host.viewport().declare_hit_region(quira_kit::HitRegion{
                Rect{menu.min, ImVec2(std::min(menus_right, menu.max.x), menu.max.y)},
                quira_kit::HitKind::Normal,
                {}});
        });
}

void about_product_art(const quira_kit::Painter& painter, const Rect& rect,
                       quira_kit::Color colour) {
    constexpr float inset = 6.0f;
    painter.fill_rect(rect, quira_kit::CornerRadii::all(8.0f), scale_color(colour, 0.16f));
    const Rect inner{ImVec2(rect.min.x + inset, rect.min.y + inset),
                     ImVec2(rect.max.x - inset, rect.max.y - inset)};
    const quira_kit::Color rule = scale_color(colour, 0.6f);
    for (int i = 0; i <= 3; ++i) {
        const float y = inner.min.y + inner.height() * static_cast<float>(i) / 3.0f;
        painter.line(ImVec2(inner.min.x, y), ImVec2(inner.max.x, y), 1.2f, rule);
    }
    painter.fill_circle(inner.centre(), 4.0f, colour);
}

} // namespace lutmora::views
