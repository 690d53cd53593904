#include "views/menus/title_bar_menu_area.hpp"

namespace lutmora::views {

void title_bar_menu_area(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

void save_changes_dialog(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

void recovery_dialog(PanelContext& context, bool actions_enabled) {
    (void)actions_enabled;
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

} // namespace lutmora::views
