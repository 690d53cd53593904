// The window's hairline, resize zones and description, and the style's
// chrome colours.
#include <quira_kit/components/window_chrome.hpp>

#include "components/pixel_grid.hpp"

#include <quira_kit/components/window_controls.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui_internal.h>

#include <array>
#include <cmath>

namespace quira_kit {
namespace {

// The zones as the window's hit regions. A region declared later lies
// above the earlier ones, so the edges go in reverse order of priority, the
// corners above them and the window buttons of this pass above all.
void declare_zones(Host& host, const Rect& content) {
    const float x0 = content.min.x;
    const float y0 = content.min.y;
    const float x1 = content.max.x;
    const float y1 = content.max.y;
    const float e = resize_edge_zone;
    const float c = resize_corner_zone;
    struct Zone {
        Rect rect;
        ResizeDirection direction;
    };
    // The edge strips run the full length of their sides and so overlap the corners. A point in
    // the upper-left corner lies in North, West and NorthWest, and NorthWest wins as the last
    // declared. The list is the exact reverse of the tests in resize_zone; change both together,
    // or the hit regions and the cursor will disagree.
    const std::array<Zone, 8> zones{{
        {Rect{ImVec2(x0, y1 - e), ImVec2(x1, y1)}, ResizeDirection::South},
        {Rect{ImVec2(x0, y0), ImVec2(x1, y0 + e)}, ResizeDirection::North},
        {Rect{ImVec2(x1 - e, y0), ImVec2(x1, y1)}, ResizeDirection::East},
        {Rect{ImVec2(x0, y0), ImVec2(x0 + e, y1)}, ResizeDirection::West},
        {Rect{ImVec2(x1 - c, y1 - c), ImVec2(x1, y1)}, ResizeDirection::SouthEast},
        {Rect{ImVec2(x1 - c, y0), ImVec2(x1, y0 + c)}, ResizeDirection::NorthEast},
        {Rect{ImVec2(x0, y1 - c), ImVec2(x0 + c, y1)}, ResizeDirection::SouthWest},
        {Rect{ImVec2(x0, y0), ImVec2(x0 + c, y0 + c)}, ResizeDirection::NorthWest},
    }};
    for (const Zone& zone : zones) {
        host.viewport().declare_hit_region(HitRegion{zone.rect, HitKind::Resize, zone.direction});
    }
}

// The window buttons' rectangle when they were drawn in this pass.
std::optional<Rect> controls_this_pass(Host& host) {
    const std::optional<WindowControlsRect> controls = window_controls_rect(host);
    // The stored rectangle can stem from an earlier pass. Comparing pass numbers keeps buttons
    // that are no longer drawn from blocking the zones beneath.
    if (!controls || controls->pass != host.pass_number()) {
        return std::nullopt;
    }
    return controls->rect;
}

} // namespace

StyleColors style_colors(Host& host) {
    const ToolkitVisuals& visuals = current_style(host)->visuals;
    return StyleColors{visuals.panel_fill, visuals.text_color(), visuals.weak_text(),
                       visuals.selection_fill, visuals.widgets.noninteractive.bg_stroke.colour};
}

// The hairline, the declared zones and the pointer test all start from this rectangle, so they
// share the same rounded edges.
Rect window_content_rect(Host& host) {
    const ImVec2 size = host.context()->IO.DisplaySize;
    return Rect{ImVec2(0.0f, 0.0f), ImVec2(to_32nds(size.x), to_32nds(size.y))};
}

// Corners are tested before edges, so a point near two sides resizes diagonally. The limits are
// inclusive, and a point beyond the content's edge still counts as near that side. In a window too
// small to keep the zones apart, left wins over right and top over bottom.
std::optional<ResizeDirection> resize_zone(const Rect& content, ImVec2 point) noexcept {
    const float x0 = content.min.x;
    const float y0 = content.min.y;
    const float x1 = content.max.x;
    const float y1 = content.max.y;
    const bool left = point.x <= x0 + resize_corner_zone;
    const bool right = point.x >= x1 - resize_corner_zone;
    const bool top = point.y <= y0 + resize_corner_zone;
    const bool bottom = point.y >= y1 - resize_corner_zone;
    if (left && top) {
        return ResizeDirection::NorthWest;
    }
    if (left && bottom) {
        return ResizeDirection::SouthWest;
    }
    if (right && top) {
        return ResizeDirection::NorthEast;
    }
    if (right && bottom) {
        return ResizeDirection::SouthEast;
    }
    if (point.x <= x0 + resize_edge_zone) {
        return ResizeDirection::West;
    }
    if (point.x >= x1 - resize_edge_zone) {
        return ResizeDirection::East;
    }
    if (point.y <= y0 + resize_edge_zone) {
        return ResizeDirection::North;
    }
    if (point.y >= y1 - resize_edge_zone) {
        return ResizeDirection::South;
    }
    return std::nullopt;
}

ImGuiMouseCursor resize_cursor(ResizeDirection direction) noexcept {
    switch (direction) {
    case ResizeDirection::North:
    case ResizeDirection::South:
        return ImGuiMouseCursor_ResizeNS;
    case ResizeDirection::East:
    case ResizeDirection::West:
        return ImGuiMouseCursor_ResizeEW;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest:
        return ImGuiMouseCursor_ResizeNESW; // rising to the right
    case ResizeDirection::SouthEast:
    case ResizeDirection::NorthWest:
        return ImGuiMouseCursor_ResizeNWSE; // falling to the right
    }
    // Reached only by a value outside the enumerators.
    return ImGuiMouseCursor_Arrow;
}

void paint_root_hairline(Host& host) {
    const WindowStateFlags flags = window_state_flags(host);
    // The outline is left out in the same two states in which window_resize_edges offers no zones.
    if (flags.maximized || flags.fullscreen) {
        return;
    }
    const Rect content = window_content_rect(host);
    // Half a pixel in, a 1-pixel stroke centred on the edge covers exactly
    // the window's outermost pixels.
    const Rect edge{ImVec2(content.min.x + 0.5f, content.min.y + 0.5f),
                    ImVec2(content.max.x - 0.5f, content.max.y - 0.5f)};
    host.foreground_painter()
        .owned_by("velmor-root-hairline")
        .stroke_rect(edge, CornerRadii::all(window_corner_radius), 1.0f, root_hairline_colour,
                     StrokeAlign::Centre);
}

// Call this after show_window_controls in the same pass: only a rectangle stored in this pass
// keeps the buttons above the zones and out of the pointer test. The hit regions are declared
// first, whatever the pointer does; the rest sets the cursor and starts a resize.
void window_resize_edges(Host& host, const BeginResize& begin_resize) {
    const WindowPointerState state = window_pointer_state(host);
    if (state.maximized || state.fullscreen) {
        return;
    }
    const Rect content = window_content_rect(host);
    const std::optional<Rect> controls = controls_this_pass(host);
    declare_zones(host, content);
    // The zones were declared after the buttons: the buttons go on top again.
    if (controls) {
        host.viewport().declare_hit_region(HitRegion{*controls, HitKind::Normal, {}});
    }
    // The regions are already declared by now; without a pointer there is neither a cursor to set
    // nor a press to handle.
    if (!state.position) {
        return;
    }
    // A drag inside the window keeps its own cursor.
    const ImGuiContext& g = *host.context();
    // A press made in this pass goes on even if a widget has already become active through it.
    // Only a drag begun earlier returns here.
    const bool dragging = g.ActiveId != 0 && g.IO.MouseDown[ImGuiMouseButton_Left];
    if (!state.primary_pressed && dragging) {
        return;
    }
    // A button that reaches into an edge or corner zone keeps its press and its cursor.
    if (controls && controls->contains(*state.position)) {
        return;
    }
    const std::optional<ResizeDirection> zone = resize_zone(content, *state.position);
    if (!zone) {
        return;
    }
    // Hovering a zone changes the cursor; only a press goes further.
    ImGui::SetMouseCursor(resize_cursor(*zone));
    if (!state.primary_pressed) {
        return;
    }
    // Releases the widget that may have taken this press, so that it does not stay held while the
    // window is being resized.
    ImGui::ClearActiveID();
    // The caller's callback replaces the viewport command; the two never both run.
    if (begin_resize) {
        begin_resize(*zone);
    } else {
        host.viewport().send(viewport_command::BeginResize{*zone});
    }
}

WindowDescription viewport_with_title(std::string_view title) {
    WindowDescription description;
    description.title = std::string(title);
    // Without the platform's frame, the window depends on the kit's own buttons, resize zones and
    // hairline.
    description.decorated = false;
    description.transparent = true;
    return description;
}

} // namespace quira_kit
