// E major on six fretboard-string tracks rendered offline through the
// synthesis engine, one block per iteration: the time per block (the
// iteration time) at 64 and 256 frames, and the real-time factor (seconds
// of audio rendered per second of CPU time).
#include "six_strings.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {
namespace engine_chord_bench {

using namespace synth_core;

using synth_bench::sample_rate;
using synth_bench::six_strings;
constexpr std::array<std::uint8_t, 6> e_major{40, 47, 52, 56, 59, 64}; // 022100
// Re-strum every two seconds of audio so that all six strings keep sounding.
constexpr std::size_t frames_per_strum = 96000;

void EngineChordBlocks(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    SynthEngine engine = six_strings();
    std::vector<TimedEvent> strum;
    for (std::uint32_t i = 0; i < e_major.size(); ++i) {
        strum.push_back(TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{
                                       TrackNoteEvent::note_on(e_major[i], 0.0f, 0.85f), i}}),
                                   0});
    }
    std::vector<float> left(block), right(block);
    std::size_t frames = 0;
    for (auto _ : state) {
        const bool strike = frames % frames_per_strum < block;
        auto outcome = engine.render_block(left, right,
                                           strike ? std::span<const TimedEvent>(strum)
                                                  : std::span<const TimedEvent>());
        benchmark::DoNotOptimize(outcome);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        frames += block;
    }
    const double audio_seconds = static_cast<double>(state.iterations() * block) / sample_rate;
    state.counters["realtime_factor"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}
BENCHMARK(EngineChordBlocks)->Arg(64)->Arg(256);

} // namespace engine_chord_bench
} // namespace
