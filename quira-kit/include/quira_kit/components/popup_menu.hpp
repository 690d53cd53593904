// The window's short-lived popups: menus opened from a menu button (in a
// menu bar, a panel, or inside an open menu as a submenu), context menus
// opened with the secondary button, and hover texts. ImGui 1.86's own menus
// switch on hover and its menu bar never wraps, so the kit keeps the open
// state itself:
//
// - A window has at most one open popup (a menu or a context menu), with
//   its open submenus above it; opening one replaces whatever was open.
// - A menu button's click toggles its menu; a click on another menu button
//   closes the open menu and opens the other in the same frame.
// - A context menu opens at the pointer on a secondary click on its widget
//   and stays where it opened.
// - After its content has been drawn, a popup closes on a click of any
//   button anywhere, once it was shown in the previous frame (so the click
//   that opened it never closes it) and unless a submenu of it is still
//   open: the deepest open submenu decides. It also closes on Escape (the
//   kit's rule; the press is consumed, so one Escape closes one level) and
//   when its content asked (`close_menu`). A popup that is not drawn in a
//   frame is forgotten.
// - A hover text shows once the pointer has rested on its widget for the
//   style's tooltip delay, 4 points below it (above when there is no room),
//   wrapped at the style's tooltip width; not while a popup was shown in
//   the previous frame, unless the widget is itself inside a popup.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/row_layout.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace quira_kit {

class Host;

// When a menu closes on a click (besides Escape and its content's request).
enum class MenuClose : std::uint8_t {
    OnAnyClick,     // anywhere, the menu's own entries included
    OnClickOutside, // only outside the menu and its submenus
    IgnoreClicks,
};

// What a menu bar hands down to the menus opened in it; a menu opened
// elsewhere takes the defaults, and a submenu its parent's.
struct MenuConfig {
    MenuClose close = MenuClose::OnAnyClick;
};

// The menu style: buttons with 2 points of horizontal padding and none
// vertically, no frame stroke in any state, no fill until hovered.
inline constexpr float menu_button_padding_x = 2.0f;
inline constexpr float menu_button_padding_y = 0.0f;
// The gap between a hover text and its widget.
inline constexpr float hover_text_gap = 4.0f;
// A hover text shown this frame is a label of this id in the registry.
inline constexpr std::string_view hover_text_widget_id = "quira-hover-text";

using MenuContent = std::function<void(Host&)>;

struct MenuResponse {
    ButtonResponse button;
    bool shown = false; // the menu's content was drawn this frame
};

// A button in the menu style that opens and closes its menu, attached below
// it. Inside an open menu it is a submenu entry instead: the label with a
// right-pointing arrow, its menu beside the entry. The id is `widget_id`,
// else the label, in the area's id scope.
MenuResponse menu_button(Host& host, std::string_view label, const MenuContent& content,
                         std::string_view widget_id = {});

// The context menu of the widget that gave `widget`. True in a frame in
// which its content was drawn.
bool context_menu(Host& host, const ButtonResponse& widget, const MenuContent& content);

// Asked by a menu's content: that menu (and its submenus) closes once its
// content has been drawn this frame.
void close_menu(Host& host);

// Whether the window has a popup open.
[[nodiscard]] bool popup_open(Host& host);

// A menu bar at the area's cursor: `content` lays out its items (usually
// menu buttons) in a row that wraps when the width runs out, vertically
// centred, at least as wide as the area and one interaction height tall.
// Menus opened in it take `config`.
Rect menu_bar(Host& host, Id id, const MenuConfig& config,
              const std::function<void(RowLayout&)>& content);

// Hover texts: the first form only for an enabled widget, the second only
// for a disabled one. Both leave the widget's response as it was.
void hover_text(Host& host, const ButtonResponse& widget, std::string_view text);
void disabled_hover_text(Host& host, const ButtonResponse& widget, std::string_view text);

} // namespace quira_kit
