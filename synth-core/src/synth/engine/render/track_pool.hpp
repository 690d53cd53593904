// The engine's data-parallel track render: every track renders a run of
// segments into planes of its own on a pool of threads, and the engine then
// sums the planes in track order. Each output sample is the same sum in the
// same order as when the tracks add themselves into the output one after
// the other, so the samples do not depend on the number of threads.
#pragma once

#include <tbb/task_arena.h>

#include <cstddef>
#include <span>
#include <vector>

namespace synth_core {

class TrackPool {
public:
    // Output planes of `frames` frames and scratch planes of `scratch_frames`
    // for each of `tracks` tracks; `workers` threads (the calling thread
    // among them), at least 2.
    TrackPool(std::size_t tracks, std::size_t frames, std::size_t scratch_frames,
              std::size_t workers);

    // The most frames one run renders.
    [[nodiscard]] std::size_t frames() const noexcept { return frames_; }

    [[nodiscard]] std::size_t workers() const noexcept { return workers_; }

    // Runs `render(i, left, right, scratch_left, scratch_right)` for every
    // track i below the track count on the pool, with the first `frames`
    // (at most frames()) of track i's output planes, zeroed, and its scratch
    // planes; returns when every track has rendered.
    template <typename Render>
    void run(std::size_t frames, Render&& render);

    // Track i's output planes of the last run, `frames` frames from `at`.
    [[nodiscard]] std::span<const float> left(std::size_t track, std::size_t at,
                                              std::size_t frames) const noexcept {
        return std::span(planes_).subspan(track * stride_ + at, frames);
    }
    [[nodiscard]] std::span<const float> right(std::size_t track, std::size_t at,
                                               std::size_t frames) const noexcept {
        return std::span(planes_).subspan(track * stride_ + frames_ + at, frames);
    }

    [[nodiscard]] std::size_t tracks() const noexcept { return tracks_; }

    // The body of run, out of line so that only the pool sees the threading
    // library's templates.
    void run_each(std::size_t frames,
                  void (*render)(void* context, std::size_t track, std::span<float> left,
                                 std::span<float> right, std::span<float> scratch_left,
                                 std::span<float> scratch_right),
                  void* context);

private:
    std::size_t tracks_;
    std::size_t frames_;
    std::size_t scratch_frames_;
    std::size_t stride_; // a track's output left, right, scratch left, right
    std::size_t workers_;
    std::vector<float> planes_;
    tbb::task_arena arena_;
};

template <typename Render>
void TrackPool::run(std::size_t frames, Render&& render) {
    run_each(
        frames,
        [](void* context, std::size_t track, std::span<float> left, std::span<float> right,
           std::span<float> scratch_left, std::span<float> scratch_right) {
            (*static_cast<Render*>(context))(track, left, right, scratch_left, scratch_right);
        },
        &render);
}

} // namespace synth_core
