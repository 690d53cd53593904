// The engine's data-parallel track render: every track renders a run of
// segments into planes of its own on a pool of threads, and the engine then
// sums the planes in track order. Each output sample is the same sum in the
// same order as when the tracks add themselves into the output one after
// the other, so the samples do not depend on the number of threads.
#pragma once

#include <tbb/task_arena.h>

#include <cstddef>
#include <span>
#include <tuple>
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

    // Runs the stages over the items 0, 1, … on the pool: first(item,
    // slot), then each of `rest` in turn, rest(item, slot). Every stage
    // takes the items one after the other in order, so each sees them as
    // one thread would, while the stages of different items overlap; at
    // most `slots` items are under way at once, item i in slot i % slots.
    // The run ends before the first item for which `first` returns false;
    // gives the items that went through every stage.
    template <typename First, typename... Rest>
    std::size_t run_stages(std::size_t slots, First&& first, Rest&&... rest);

    // The bodies of run and run_stages, out of line so that only the pool
    // sees the threading library's templates.
    void run_each(std::size_t frames,
                  void (*render)(void* context, std::size_t track, std::span<float> left,
                                 std::span<float> right, std::span<float> scratch_left,
                                 std::span<float> scratch_right),
                  void* context);

    using Stage = void (*)(void* context, std::size_t stage, std::size_t item, std::size_t slot);
    std::size_t run_stages_each(std::size_t slots, std::size_t stages,
                                bool (*first)(void* context, std::size_t item, std::size_t slot),
                                Stage rest, void* context);

private:
    std::size_t tracks_;
    std::size_t frames_;
    std::size_t scratch_frames_;
    std::size_t stride_; // a track's output left, right, scratch left, right
    std::size_t workers_;
    std::vector<float> planes_;
    tbb::task_arena arena_;
    // The stages' own arena, a thread for each stage at most: a thread more
    // would find nothing to take but would keep looking.
    tbb::task_arena stage_arena_;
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

template <typename First, typename... Rest>
std::size_t TrackPool::run_stages(std::size_t slots, First&& first, Rest&&... rest) {
    struct Stages {
        First& first;
        std::tuple<Rest&...> rest;
    } stages{first, std::tuple<Rest&...>(rest...)};
    return run_stages_each(
        slots, sizeof...(Rest),
        [](void* context, std::size_t item, std::size_t slot) {
            return static_cast<Stages*>(context)->first(item, slot);
        },
        [](void* context, std::size_t stage, std::size_t item, std::size_t slot) {
            std::apply(
                [&](auto&... each) {
                    std::size_t i = 0;
                    ((i++ == stage ? each(item, slot) : void()), ...);
                },
                static_cast<Stages*>(context)->rest);
        },
        &stages);
}

} // namespace synth_core
