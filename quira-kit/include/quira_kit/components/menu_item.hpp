// One entry of a menu: a full-width row 28 pixels high with an icon, a
// label, an optional shortcut at the right, a hover highlight that fades in
// and a keyboard-focus outline. Menus build one per entry every frame.
#pragma once

#include <quira_kit/components/button.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quira_kit {

struct MenuItem {
    std::string label;
    std::optional<Shortcut> shortcut;
    bool enabled = true;
    bool checked = false;     // the check icon replaces the entry's icon
    bool destructive = false; // label and icon in the danger colour
    bool attention = false;   // amber label, icon and highlight
    IconKind icon = IconKind::NoIcon;
    std::string widget_id; // the id the registry and paint records know it by

    [[nodiscard]] static MenuItem make(std::string_view label);

    // Shows the row at the area's cursor; a disabled entry is drawn in an
    // area made disabled for it and never reports a click.
    ButtonResponse ui(Host& host) const;
};

inline constexpr float menu_item_height = 28.0f;
inline constexpr float menu_item_min_width = 200.0f;
inline constexpr Color menu_attention_highlight = Color::opaque(245, 158, 11);

// Shows `item` directly when `enabled` or the area is already disabled,
// else inside the area disabled for this one widget.
ButtonResponse ui_add_enabled_menu_item(Host& host, bool enabled, const MenuItem& item);

// The row's colours for a look: the highlight (transparent at hover 0) and
// the content colour.
[[nodiscard]] Color menu_highlight_colour(const Theme& theme, const MenuItem& item, float hover);
[[nodiscard]] Color menu_content_colour(const Theme& theme, const MenuItem& item, bool enabled);

void paint_menu_item(const Painter& painter, const Rect& rect, const MenuItem& item,
                     const Theme& theme, const ButtonLook& look);

} // namespace quira_kit
