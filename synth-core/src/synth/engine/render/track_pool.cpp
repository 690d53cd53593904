// The track pool: its planes, its arena and the parallel loop over tracks.
#include "synth/engine/render/track_pool.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>

#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#define SYNTH_CORE_POOL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SYNTH_CORE_POOL_TSAN 1
#endif
#endif
#ifdef SYNTH_CORE_POOL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace synth_core {
namespace {

// The most stages a run of run_stages has.
constexpr std::size_t most_stages = 4;

// oneTBB gives a task to a worker and takes its end back inside libtbb,
// which is built without ThreadSanitizer, so that under it a track written
// by a worker and then read by the caller looks unordered. Under
// ThreadSanitizer these show it the orders the pool relies on: what is
// handed over at a key before is seen by whoever takes over at that key
// after. Otherwise they are empty.
void hand_over([[maybe_unused]] const void* key) noexcept {
#ifdef SYNTH_CORE_POOL_TSAN
    __tsan_release(const_cast<void*>(key)); // NOLINT(cppcoreguidelines-pro-type-const-cast)
#endif
}

void take_over([[maybe_unused]] const void* key) noexcept {
#ifdef SYNTH_CORE_POOL_TSAN
    __tsan_acquire(const_cast<void*>(key)); // NOLINT(cppcoreguidelines-pro-type-const-cast)
#endif
}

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
    // Every task sees what the caller did before the run (the key `this`);
    // the caller sees every task's work after it (the key `&planes_`). The
    // tasks themselves stay unordered.
    hand_over(this);
    arena_.execute([&] {
        // One track a task: tracks cost alike, and a track's run is already
        // long enough to pay for its hand-over to a thread.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, tracks_, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                take_over(this);
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    const std::span<float> own = planes.subspan(i * stride_, stride_);
                    const std::span<float> left = own.subspan(0, frames);
                    const std::span<float> right = own.subspan(frames_, frames);
                    std::fill(left.begin(), left.end(), 0.0f);
                    std::fill(right.begin(), right.end(), 0.0f);
                    render(context, i, left, right, own.subspan(2 * frames_, scratch_frames_),
                           own.subspan(2 * frames_ + scratch_frames_, scratch_frames_));
                }
                hand_over(&planes_);
            },
            tbb::simple_partitioner());
    });
    take_over(&planes_);
}

std::size_t TrackPool::run_stages_each(std::size_t slots, std::size_t stages,
                                       bool (*first)(void* context, std::size_t item,
                                                     std::size_t slot),
                                       Stage rest, void* context) {
    std::size_t next = 0;
    std::size_t through = 0;
    // The stages' hand-overs (an item's stages in order, a stage's items in
    // order, the caller before and after) shown at one key: every stage
    // sees all that ended before it began.
    const void* const key = &stage_arena_;
    const auto stage = [&](std::size_t index) {
        return tbb::make_filter<std::size_t, std::size_t>(
            tbb::filter_mode::serial_in_order, [=](std::size_t item) {
                take_over(key);
                rest(context, index, item, item % slots);
                hand_over(key);
                return item;
            });
    };
    auto chain = tbb::make_filter<void, std::size_t>(
        tbb::filter_mode::serial_in_order, [&](tbb::flow_control& control) -> std::size_t {
            take_over(key);
            const std::size_t item = next;
            const bool taken = first(context, item, item % slots);
            if (taken) {
                ++next;
            }
            hand_over(key);
            if (!taken) {
                control.stop();
                return 0;
            }
            return item;
        });
    for (std::size_t i = 0; i < stages; ++i) {
        chain = chain & stage(i);
    }
    hand_over(key);
    stage_arena_.execute([&] {
        tbb::parallel_pipeline(
            slots, chain & tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order,
                                                               [&](std::size_t) {
                                                                   take_over(key);
                                                                   ++through;
                                                                   hand_over(key);
                                                               }));
    });
    take_over(key);
    return through;
}

} // namespace synth_core
