// The main menu bar in the title bar's menu area, and the workspace's own modal questions: save
// changes and the recovery snapshots.
#pragma once

#include "views/panel_context.hpp"

namespace lutmora::views {

void title_bar_menu_area(PanelContext& context);
void save_changes_dialog(PanelContext& context);
void recovery_dialog(PanelContext& context, bool actions_enabled);

} // namespace lutmora::views
