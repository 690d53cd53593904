// Sixteen voices of the smallest playing patch, oscillator → vca ← envelope
// → output, through the modular host as the engine builds it (the factory's
// kind 0 inside its sustain wrapper), in 256-frame blocks at 48 kHz with
// sixteen held keys: "realtime_factor" is seconds of audio per second of
// CPU time, to read beside the string model's (SixStringsRenderBlocks,
// string_render_bench.cpp, in the same program). The argument is the
// patch's quality (1, 2 or 4 graph samples a frame).
#include <synth_core/synth/factory/instrument_factory.hpp>

#include "render_loop.hpp"
#include "vca_patch.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace modular_host_bench {
namespace {

namespace m = synth_core::modular;

constexpr std::uint64_t voices = 16;

void ModularHostRender16(benchmark::State& state) {
    auto patch = vca_patch::compiled(static_cast<m::RenderQuality>(state.range(0)));
    if (!patch) {
        state.SkipWithError("the patch did not compile");
        return;
    }
    auto built = synth_core::InstrumentFactory::build(
        synth_core::InstrumentDescription::modular(std::move(patch), voices),
        synth_core_bench::bench_rate);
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
    synth_core_bench::render_blocks(
        state, [&](std::span<float> left, std::span<float> right) { host.render(left, right); });
}
BENCHMARK(ModularHostRender16)->Arg(0)->Arg(1)->Arg(2)->ArgName("quality");

} // namespace
} // namespace modular_host_bench
