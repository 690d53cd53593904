// Sixteen voices of the smallest playing patch, oscillator → vca ← envelope
// → output, through the modular host as the engine builds it (the factory's
// kind 0 inside its sustain wrapper), in 256-frame blocks at 48 kHz with
// sixteen held keys: "realtime_factor" is seconds of audio per second of
// CPU time, to read beside the string model's (SixStringsRenderBlocks,
// string_render_bench.cpp, in the same program). The argument is the
// patch's quality (1, 2 or 4 graph samples a frame).
#include <synth_core/synth/factory/instrument_factory.hpp>

#include "vca_patch.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

namespace modular_host_bench {
namespace {

namespace m = synth_core::modular;

constexpr std::size_t render_block = 256;
constexpr float bench_rate = 48000.0f;
constexpr std::uint64_t voices = 16;

void ModularHostRender16(benchmark::State& state) {
    auto patch = vca_patch::compiled(static_cast<m::RenderQuality>(state.range(0)));
    if (!patch) {
        state.SkipWithError("the patch did not compile");
        return;
    }
    auto built = synth_core::InstrumentFactory::build(
        synth_core::InstrumentDescription::modular(std::move(patch), voices), bench_rate);
    if (!built) {
        state.SkipWithError("the factory refused the patch");
        return;
    }
    synth_core::InstrumentModel& host = **built;
    for (std::uint64_t i = 0; i < voices; ++i) {
        host.note_on(static_cast<std::uint8_t>(48 + i), 0.0f, 0.8f);
    }
    if (host.active_voice_count() != voices) {
        state.SkipWithError("not every key took a voice");
        return;
    }
    std::array<float, render_block> left{};
    std::array<float, render_block> right{};
    for (auto _ : state) {
        host.render(left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double audio_seconds =
        static_cast<double>(state.iterations()) * render_block / bench_rate;
    state.counters["realtime_factor"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(render_block));
}
BENCHMARK(ModularHostRender16)->Arg(0)->Arg(1)->Arg(2)->ArgName("quality");

} // namespace
} // namespace modular_host_bench
