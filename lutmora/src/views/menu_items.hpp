// Menu entries of the application's menus: the kit's menu item with a
// translated label and an icon chosen by the English label.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/icons/icon.hpp>

#include <optional>
#include <string_view>

namespace lutmora::views {

// The icon of a menu entry by its English label, matched byte for byte:
// "New", "Open…", "Save", "Save As…", "Export…", "Undo", "Redo", "About"
// and "Settings…" have their own (the ellipsis is the one character U+2026);
// any other label, "Open..." included, shows the close mark.
[[nodiscard]] quira_kit::IconKind menu_icon(std::string_view english_label) noexcept;

// One kit menu item at the area's cursor: `english_label` translated in the
// context's language, its icon (`menu_icon`) and the shortcut, if any,
// shown at the right. A disabled item is drawn muted and never reports a
// click. True when the item was activated this frame.
bool menu_item_with_icon(quira_kit::Host& area, std::string_view english_label, bool enabled,
                         std::optional<quira_kit::Shortcut> shortcut = std::nullopt);

} // namespace lutmora::views
