// The real-time factor of a benchmark that renders one block of audio an
// iteration: "realtime_factor" is seconds of audio rendered per second of
// CPU time, and the frames are the items processed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace synth_bench {

inline void report_realtime_factor(benchmark::State& state, std::size_t block_frames,
                                   double sample_rate) {
    const double audio_seconds =
        static_cast<double>(state.iterations()) * static_cast<double>(block_frames) / sample_rate;
    state.counters["realtime_factor"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_frames));
}

} // namespace synth_bench
