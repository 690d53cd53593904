#include "views/chord_entry/chord_entry_panel.hpp"

namespace lutmora::views {

void chord_entry_panel(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

} // namespace lutmora::views
