// The track pool: its planes, its arena and the parallel loop over tracks.
#include "synth/engine/render/track_pool.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

namespace synth_core {

TrackPool::TrackPool(std::size_t tracks, std::size_t frames, std::size_t scratch_frames,
                     std::size_t workers)
    : tracks_(tracks), frames_(frames), scratch_frames_(scratch_frames),
      stride_(2 * frames + 2 * scratch_frames), workers_(std::max<std::size_t>(workers, 2)),
      planes_(tracks * stride_, 0.0f), arena_(static_cast<int>(workers_)) {
    // The arena starts its threads and the calling thread takes its task
    // storage on first use: use it once here, so that a block allocates
    // nothing.
    arena_.initialize();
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

} // namespace synth_core
