// The workspace's Settings dialog: the kit modal "lutmora-settings" around
// the settings page, the loading notice, the preferences service's message
// and the Close footer.
#pragma once

#include "views/panel_context.hpp"

namespace lutmora::views {

// The body inside the modal: the page, then while the preferences load a
// spinner and "Loading preferences…", the service's message in the
// warning colour, and the note that saved settings are kept while they
// need a reset. `reset` becomes true when the page's reset is clicked.
void settings_body(PanelContext& c, bool& reset);

// Shows the dialog while `settings_open` is set. Close, Escape or the
// header's close button clear the flag; the page's reset queues
// `ResetPreferences`. The sheet's rectangle is recorded under
// "settings-dialog-rect".
void settings_dialog(PanelContext& c);

} // namespace lutmora::views
