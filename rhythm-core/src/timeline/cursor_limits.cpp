// The ranges of the cursor limits.
#include <rhythm_core/timeline/frame/cursor/walk.hpp>

namespace rhythm_core {

// Both ends of each range are allowed, and a default-constructed CursorLimits, all zeros, fails,
// so FrameCursor::create refuses it with InvalidLimits.
bool CursorLimits::within_ranges() const noexcept {
    return events_per_block >= 1 && events_per_block <= most_events_per_block &&
           frames_per_block >= 1 && frames_per_block <= most_frames_per_block &&
           loop_transitions_per_block >= 1 &&
           loop_transitions_per_block <= most_loop_transitions_per_block;
}

} // namespace rhythm_core
