// The undecorated window's own title bar: the drag area (a double click
// toggles maximized, a drag moves the window), a 26-point row with the
// product icon, the title, the unsaved marker and the main menu, the window
// buttons at the right end, and a one-pixel highlight along its top edge.
// Also the small product art of the About dialog.
#pragma once

#include "views/panel_context.hpp"
#include "views/shell/layout/regions.hpp"

#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/components/window_controls.hpp>
#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/painter.hpp>

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

namespace lutmora::views {

inline constexpr std::string_view title_bar_drag_id = "velmor-titlebar-drag";
inline constexpr float title_row_height = 26.0f;
inline constexpr float title_icon_side = 18.0f;
inline constexpr float title_text_size = 13.0f;
// The window buttons' strip, or the space left for it.
inline constexpr float window_controls_strip_width = 55.0f;
// The top highlight: white at this alpha over a dark fill (red below 128),
// else at the light one.
inline constexpr std::uint8_t title_highlight_alpha_dark = 14;
inline constexpr std::uint8_t title_highlight_alpha_light = 110;

// The highlight's colour over `fill` (premultiplied white).
[[nodiscard]] quira_kit::Color title_highlight_colour(quira_kit::Color fill) noexcept;

struct TitleBarResult {
    quira_kit::Rect rect;       // the panel's
    bool close_clicked = false; // Close was clicked this frame
};

// Draws the bar as the next top panel of `layout` and `content` in its row
// (the row's width less the window buttons' 55 points and one item
// spacing); the window buttons, or 55 points of space, at the right end.
// Without controls the drag area senses nothing and the corners are square.
TitleBarResult window_titlebar(quira_kit::Host& host, PanelLayout& layout,
                               const quira_kit::StyleColors& colours,
                               const quira_kit::WindowControlLabels& labels, bool show_controls,
                               const std::function<void()>& content);

// The workspace's title bar: the icon (18 × 18) when there is one, the title
// and the unsaved marker (when not empty) at 13 points, then the main menu,
// with the window buttons under their English names.
TitleBarResult title_bar(quira_kit::Host& host, PanelLayout& layout,
                         const quira_kit::StyleColors& colours, std::string_view title,
                         std::string_view unsaved_marker, std::optional<ImTextureID> icon,
                         PanelContext& menu_context);

// The About dialog's product art in `rect`: a rounded fill of `colour` at
// 16 %, four rules at 60 % and a dot in the full colour.
void about_product_art(const quira_kit::Painter& painter, const quira_kit::Rect& rect,
                       quira_kit::Color colour);

} // namespace lutmora::views
