// The workspace's export dialog: the floating window "practice-export" with
// its scrolling options, outcome and preview areas over a fixed action row.
#pragma once

#include "views/panel_context.hpp"

namespace lutmora::views {

// Shows the dialog while its state is open. Until an export runs the
// options take the workspace's audition sound first. Its actions:
// `StartExport` (Export file with the trimmed destination, none when it is
// blank; Browse… with none), `PreviewExportSound`, `Stop`, and
// `CancelExport` from Cancel export or from closing the window while the
// export runs.
void export_dialog(PanelContext& c);

} // namespace lutmora::views
