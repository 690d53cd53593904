// The musical context panel's two parts: the key, tuning and capo row, and the key's chord palette.
#pragma once

#include "views/panel_context.hpp"
#include "views/shell/layout/board_palette.hpp"

namespace lutmora::views {

void key_and_tuning(PanelContext& context);
void key_palette(PanelContext& context, const BoardPalette& board);

} // namespace lutmora::views
