// The track pool: its planes, its arena and the parallel loop over tracks.
#include "synth/engine/render/track_pool.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>

#include <algorithm>

namespace synth_core {
namespace {

// The most stages a run of run_stages has.
constexpr std::size_t most_stages = 4;

} // namespace

TrackPool::TrackPool(std::size_t tracks, std::size_t frames, std::size_t scratch_frames,
                     std::size_t workers)
    : tracks_(tracks), frames_(frames), scratch_frames_(scratch_frames),
      stride_(2 * frames + 2 * scratch_frames), workers_(std::max<std::size_t>(workers, 2)),
      planes_(tracks * stride_, 0.0f), arena_(static_cast<int>(workers_)),
      stage_arena_(static_cast<int>(std::min(workers_, most_stages))) {
    // The arena starts its threads and the calling thread takes its task
    // storage on first use: use it once here, so that a block allocates
    // nothing.
    arena_.initialize();
    stage_arena_.initialize();
    run(0,
        [](std::size_t, std::span<float>, std::span<float>, std::span<float>, std::span<float>) {});
}

void TrackPool::run_each(std::size_t frames,
                         void (*render)(void* context, std::size_t track, std::span<float> left,
                                        std::span<float> right, std::span<float> scratch_left,
                                        std::span<float> scratch_right),
                         void* context) {
    const std::span<float> planes(planes_);
    arena_.execute([&] {
        // One track a task: tracks cost alike, and a track's run is already
        // long enough to pay for its hand-over to a thread.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, tracks_, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    const std::span<float> own = planes.subspan(i * stride_, stride_);
                    const std::span<float> left = own.subspan(0, frames);
                    const std::span<float> right = own.subspan(frames_, frames);
                    std::fill(left.begin(), left.end(), 0.0f);
                    std::fill(right.begin(), right.end(), 0.0f);
                    render(context, i, left, right, own.subspan(2 * frames_, scratch_frames_),
                           own.subspan(2 * frames_ + scratch_frames_, scratch_frames_));
                }
            },
            tbb::simple_partitioner());
    });
}

std::size_t TrackPool::run_stages_each(std::size_t slots, std::size_t stages,
                                       bool (*first)(void* context, std::size_t item,
                                                     std::size_t slot),
                                       Stage rest, void* context) {
    std::size_t next = 0;
    std::size_t through = 0;
    const auto stage = [&](std::size_t index) {
        return tbb::make_filter<std::size_t, std::size_t>(
            tbb::filter_mode::serial_in_order, [=](std::size_t item) {
                rest(context, index, item, item % slots);
                return item;
            });
    };
    auto chain = tbb::make_filter<void, std::size_t>(
        tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> std::size_t {
            const std::size_t item = next;
            if (!first(context, item, item % slots)) {
                control.stop();
                return 0;
            }
            ++next;
            return item;
        });
    for (std::size_t i = 0; i < stages; ++i) {
        chain = chain & stage(i);
    }
    stage_arena_.execute([&] {
        tbb::parallel_pipeline(
            slots, chain & tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order,
                                                               [&](std::size_t) { ++through; }));
    });
    return through;
}

} // namespace synth_core
