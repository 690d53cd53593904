// Viewport commands and hit regions.
#include <quira_kit/host/viewport.hpp>

#include <utility>

namespace quira_kit {

HitRegion Viewport::hit_test(ImVec2 point) const {
    std::lock_guard lock(regions_mutex_);
    for (auto region = regions_.rbegin(); region != regions_.rend(); ++region) {
        if (region->rect.contains(point)) {
            return *region;
        }
    }
    return HitRegion{}; // no region: the widgets get the press
}

void Viewport::begin_frame(ViewportState state) {
    state_ = state;
    commands_.clear();
}

// A rerun pass declares its regions again; only the shown pass's count.
void Viewport::begin_pass() {
    pending_regions_.clear();
}

std::vector<ViewportCommand> Viewport::finish_frame() {
    {
        std::lock_guard lock(regions_mutex_);
        regions_ = std::move(pending_regions_);
    }
    pending_regions_.clear();
    return std::exchange(commands_, {});
}

} // namespace quira_kit
