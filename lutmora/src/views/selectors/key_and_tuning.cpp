#include "views/selectors/key_and_tuning.hpp"

namespace lutmora::views {

void key_and_tuning(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

void key_palette(PanelContext& context, const BoardPalette& board) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
    (void)board;
}

} // namespace lutmora::views
