// Collecting a frame's actions.
#include "records/ui_action.hpp"

#include <algorithm>
#include <utility>

namespace lutmora::state {

void queue_action(std::vector<UiAction>& actions, UiAction action) {
    // Variant equality compares the kind first and then the payload, and the earlier request keeps
    // its place in the order.
    if (std::ranges::find(actions, action) == actions.end()) {
        actions.push_back(std::move(action));
    }
}

} // namespace lutmora::state
