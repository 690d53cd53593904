#include "views/performance/fretboard_stage.hpp"

namespace lutmora::views {

void fretboard_stage(PanelContext& context, const BoardPalette& board) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
    (void)board;
}

void step_tiles(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

} // namespace lutmora::views
