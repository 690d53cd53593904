// Menu entries with translated labels and icons.
#include "views/menu_items.hpp"

#include "i18n/context.hpp"

#include <quira_kit/components/menu_item.hpp>

#include <array>

namespace lutmora::views {
namespace {

using quira_kit::IconKind;

// Keyed by the English text, so an entry keeps its icon whatever language its label is shown in.
struct MenuIconRow {
    std::string_view label;
    IconKind icon;
};
constexpr std::array<MenuIconRow, 9> menu_icons{{
    {"New", IconKind::NewDocument},
    {"Open\u2026", IconKind::FolderOpen},
    {"Save", IconKind::Save},
    {"Save As\u2026", IconKind::TextDocument},
    {"Export\u2026", IconKind::Export},
    {"Undo", IconKind::Undo},
    {"Redo", IconKind::Redo},
    {"About", IconKind::Info},
    {"Settings\u2026", IconKind::Settings},
}};
constexpr IconKind other_menu_icon = IconKind::Close;

} // namespace

IconKind menu_icon(std::string_view english_label) noexcept {
    for (const MenuIconRow& row : menu_icons) {
        // The whole label must be equal, not just its beginning: "Save" does not pick up the row
        // of "Save As…", and the order of the rows does not matter.
        if (row.label == english_label) {
            return row.icon;
        }
    }
    return other_menu_icon;
}

bool menu_item_with_icon(quira_kit::Host& area, std::string_view english_label, bool enabled,
                         std::optional<quira_kit::Shortcut> shortcut) {
    // Only the visible label is translated. The icon lookup below must go on using the English
    // text, or a translated label would fall through to the close mark.
    quira_kit::MenuItem item = quira_kit::MenuItem::make(i18n::tr_ctx(area, english_label));
    item.icon = menu_icon(english_label);
    item.shortcut = shortcut;
    item.enabled = enabled;
    return quira_kit::ui_add_enabled_menu_item(area, enabled, item).clicked;
}

} // namespace lutmora::views
