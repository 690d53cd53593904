// What the platform's frame would give an undecorated window, drawn by the
// kit: the hairline around the window, resize zones along its edges and
// corners with their cursors, the window description used at start-up, and
// the colours the workspace's chrome reads from the toolkit's style.
//
// The window's outline has a corner radius of 10 pixels, none while it is
// maximized or fullscreen.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/viewport.hpp>

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

namespace quira_kit {

class Host;

inline constexpr float window_corner_radius = 10.0f;
inline constexpr float resize_corner_zone = 12.0f;
inline constexpr float resize_edge_zone = 7.0f;
// White at about 10 %, premultiplied, in both themes.
inline constexpr Color root_hairline_colour = Color::premultiplied(26, 26, 26, 26);

// The five colours of the toolkit's style the chrome uses, in this order:
// the panel fill, the text colour, the weak text colour, the selection fill
// and the separators' colour.
struct StyleColors {
    Color panel_fill;
    Color text;
    Color weak_text;
    Color selection_fill;
    Color separator;
    friend bool operator==(const StyleColors&, const StyleColors&) = default;
};
[[nodiscard]] StyleColors style_colors(Host& host);

// The window's content rectangle, each coordinate rounded to 1/32 pixel.
[[nodiscard]] Rect window_content_rect(Host& host);

// The resize zone of a point of the window: corners first (12 pixels), then
// the edges (7 pixels) in the order west, east, north, south; none
// elsewhere.
[[nodiscard]] std::optional<ResizeDirection> resize_zone(const Rect& content,
                                                         ImVec2 point) noexcept;

// The pointer cursor of a zone.
[[nodiscard]] ImGuiMouseCursor resize_cursor(ResizeDirection direction) noexcept;

// Draws the window's border: a 1-pixel line on its outermost pixels with
// rounded corners, on the layer above everything. Nothing while the window
// is maximized or fullscreen. Called once a frame, last.
void paint_root_hairline(Host& host);

// Starts an interactive resize in a direction.
using BeginResize = std::function<void(ResizeDirection)>;

// Shows the resize cursor of the zone under the pointer and, on a primary
// press there, stops any drag and starts the platform's resize: through
// `begin_resize` when given, else by the host's begin-resize command.
// Nothing while the window is maximized or fullscreen, while a widget is
// dragged (unless the press is this frame's), or over the window buttons
// drawn in this pass. It also declares the zones as the window's hit
// regions, so that a press there resizes the real window before the frame
// sees it. Called once a frame, before `paint_root_hairline`.
void window_resize_edges(Host& host, const BeginResize& begin_resize = {});

// The description of the program's window: this title, no platform
// decorations, transparency asked for.
[[nodiscard]] WindowDescription viewport_with_title(std::string_view title);

} // namespace quira_kit
