// The ceiling on the window's frame rate. The interface asks for a frame
// after every frame, so frames come back to back: with a swap interval of 1
// the display's refresh holds them, but where the swap does not wait (a
// virtual server, a driver without vertical sync) nothing would. The pacer
// lets frames start at most `rate` times a second, on a steady grid of slots
// so that a swap that does wait on a faster display keeps the average rate.
#pragma once

namespace lutmora::shell {

inline constexpr double max_frames_per_second = 60.0;

class FramePacer {
public:
    explicit FramePacer(double frames_per_second = max_frames_per_second) noexcept;

    // Seconds to wait at `now` before the next frame may start; 0 when it
    // may start at once.
    [[nodiscard]] double wait_before_frame(double now) const noexcept;

    // A frame starts at `now` (at or after the slot `wait_before_frame`
    // named). The next slot follows one period later on the same grid;
    // after a pause longer than a period (an idle window) the grid starts
    // again from `now`, so the frames after a pause are not crowded
    // together to catch up.
    void frame_started(double now) noexcept;

    [[nodiscard]] double period() const noexcept { return period_; }

private:
    double period_;
    double next_slot_ = 0.0;
    bool started_ = false;
};

} // namespace lutmora::shell
