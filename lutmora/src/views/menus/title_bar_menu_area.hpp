// The main menu bar in the title bar's menu area, and the workspace's own modal questions: save
// changes and the recovery snapshots.
#pragma once

#include "views/panel_context.hpp"

namespace lutmora::views {

// The menu bar across the title bar's menu region, at the cursor: usable
// unless Settings or About is shown or the save-changes question waits;
// the File menu's file entries follow the file worker.
void title_bar_menu_area(PanelContext& context);
// While a project change waits for the unsaved changes (the input's
// `transition_pending`), the save-changes question; the answer becomes one
// action. Nothing otherwise.
void save_changes_dialog(PanelContext& context);
// The recovery snapshots dialog on the input's recovery view (nothing
// without one); Restore and Dismiss act only when `actions_enabled`.
void recovery_dialog(PanelContext& context, bool actions_enabled);

} // namespace lutmora::views
