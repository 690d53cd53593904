// The chord entry panel: the chord header, which keeps the chord text in
// step with the project and draws the chord entry row.
#pragma once

#include "views/panel_context.hpp"

namespace lutmora::views {

void chord_entry_panel(PanelContext& context);

} // namespace lutmora::views
