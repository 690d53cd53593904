// The fretboard stage of the central workbench and the progression's step tiles.
#pragma once

#include "views/panel_context.hpp"
#include "views/shell/layout/board_palette.hpp"

namespace lutmora::views {

void fretboard_stage(PanelContext& context, const BoardPalette& board);
void step_tiles(PanelContext& context);

} // namespace lutmora::views
