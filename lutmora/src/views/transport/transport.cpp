#include "views/transport/transport.hpp"

namespace lutmora::views {

void progression_strip(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

void transport(PanelContext& context) {
    // Drawn by the view that owns this part of the workbench.
    (void)context;
}

} // namespace lutmora::views
