// The frame-rate ceiling's slots.
#include "shell/native/frame_pacer.hpp"

#include <algorithm>
#include <cmath>

namespace lutmora::shell {

// Holds one next start time, which wait_before_frame reads and frame_started moves on. A rate that
// is zero, negative or not finite falls back to max_frames_per_second.
FramePacer::FramePacer(double frames_per_second) noexcept
    : period_(std::isfinite(frames_per_second) && frames_per_second > 0.0
                  ? 1.0 / frames_per_second
                  : 1.0 / max_frames_per_second) {}

double FramePacer::wait_before_frame(double now) const noexcept {
    if (!started_) {
        return 0.0;
    }
    return std::max(next_slot_ - now, 0.0);
}

void FramePacer::frame_started(double now) noexcept {
    // With period 0.1 and slot 1.0, a start at 1.03 gives slot 1.1; one at 1.25 gives 1.35.
    const bool on_grid = started_ && now - next_slot_ < period_;
    next_slot_ = (on_grid ? next_slot_ : now) + period_;
    started_ = true;
}

} // namespace lutmora::shell
