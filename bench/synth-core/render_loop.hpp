// The block loop the voice and instrument benchmarks share: one 256-frame
// block of stereo at 48 kHz per iteration, rendered by the caller into two
// zeroed planes that it adds into, with the figures every such benchmark
// reports: "frame_time" (the time per output frame), "realtime_factor"
// (seconds of audio per second of CPU time) and the frames as items.
#pragma once

#include "realtime_factor.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core_bench {

inline constexpr std::size_t render_block = 256;
inline constexpr float bench_rate = 48000.0f;

// Calls `render(left, right)` once per iteration on the same two planes.
template <class Render>
void render_blocks(benchmark::State& state, Render&& render) {
    std::array<float, render_block> left{};
    std::array<float, render_block> right{};
    for (auto _ : state) {
        render(std::span<float>(left), std::span<float>(right));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double frames = static_cast<double>(state.iterations()) * render_block;
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    synth_bench::report_realtime_factor(state, render_block, bench_rate);
}

} // namespace synth_core_bench
