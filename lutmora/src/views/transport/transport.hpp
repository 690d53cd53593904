// The progression panel's toolbar around the step tiles, and the transport below it.
#pragma once

#include "views/panel_context.hpp"

namespace lutmora::views {

void progression_strip(PanelContext& context);
void transport(PanelContext& context);

} // namespace lutmora::views
