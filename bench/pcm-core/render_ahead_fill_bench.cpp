// Cost of the device callback's fill from the render-ahead ring, the one
// piece of audio work on the device thread.
#include <pcm_core/render_ahead/consumer.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace pcm_core::render_ahead {

struct BenchStaging;

template <>
struct RenderAheadRingAccess<BenchStaging> {
    static bool push(RenderAheadShared& shared, std::span<const RenderAheadFrame> items) {
        return shared.ring_.push_all(items);
    }
};

} // namespace pcm_core::render_ahead

namespace {
namespace render_ahead_fill_bench {

using namespace pcm_core::render_ahead;
using Staging = RenderAheadRingAccess<BenchStaging>;

// range(0): frames per callback. The ring (1024 × 8 = 8192 frames) starts
// full; each timed round empties it with 8192 / n callbacks that each find
// all their frames, and it is filled again outside the timing. The
// `per_call` counter is the time of one callback.
void BM_RenderAheadFill(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    RenderAheadChannel channel = new_channel({1024, 8});
    const std::uint64_t capacity = channel.shared->ring_capacity();
    const std::uint64_t calls_per_round = capacity / frames;
    std::vector<RenderAheadFrame> items(capacity);
    std::vector<float> left(frames), right(frames);
    std::uint64_t next = 0;
    auto refill = [&] {
        for (auto& item : items) {
            item = {next, static_cast<float>(next % 1000) * 0.001f, -0.5f};
            ++next;
        }
        if (!Staging::push(*channel.shared, items)) {
            state.SkipWithError("the ring did not take a full round");
        }
    };
    refill();
    for (auto _ : state) {
        for (std::uint64_t call = 0; call < calls_per_round; ++call) {
            channel.consumer.render_ahead_fill(left, right);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        state.PauseTiming();
        refill();
        state.ResumeTiming();
    }
    if (channel.shared->underrun_frames() != 0) {
        state.SkipWithError("a callback underran");
    }
    const auto calls = static_cast<double>(state.iterations() * calls_per_round);
    state.counters["per_call"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * capacity));
}
BENCHMARK(BM_RenderAheadFill)->Arg(64)->Arg(1024);

} // namespace render_ahead_fill_bench
} // namespace
