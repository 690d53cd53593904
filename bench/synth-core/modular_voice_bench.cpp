// The per-graph-sample cost of a modular voice at 48 kHz: the smallest
// playing patch, oscillator → vca ← envelope → output, one binary32 graph
// sample (unit-delay prologue and epilogue, input gathering, control
// update, dispatch and output clamping for every node) and the transport
// advance. The landed string model's frame (SixStringsRenderBlocks,
// string_render_bench.cpp) is the yardstick and runs in the same program.
// Each iteration is one block of 4096 graph samples; "graph_sample_time"
// is the time per graph sample.
//
// The whole voice render (ModularVoiceRender*) runs the same patch through
// `ModularVoice::render` in 256-frame blocks at the three qualities (1, 2
// and 4 graph samples a frame), pitch law, lanes, envelope, voice gain and
// graph return included: "frame_time" is the time per output frame of one
// voice, and the 16-voice form reports its "realtime_factor" (seconds of
// audio per second of CPU time) beside the string model's.
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include "render_loop.hpp"
#include "vca_patch.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace modular_voice_bench {
namespace {

namespace m = synth_core::modular;

constexpr std::size_t block = 4096;

using synth_core_bench::bench_rate;

// The shared vca patch as one voice on resources of its own.
[[nodiscard]] std::optional<m::ModularVoice>
vca_voice(m::RenderQuality quality = m::RenderQuality::X1) {
    auto compiled = vca_patch::compiled(quality);
    if (!compiled) {
        return std::nullopt;
    }
    auto voice = m::ModularVoice::standalone(std::move(compiled), bench_rate);
    if (!voice) {
        return std::nullopt;
    }
    return std::move(*voice);
}

void ModularVoiceGraphSample(benchmark::State& state) {
    std::optional<m::ModularVoice> voice = vca_voice();
    if (!voice) {
        state.SkipWithError("the patch did not compile or plan");
        return;
    }
    voice->start_note(57, std::nullopt, 0.0f, 1.0f);
    const m::VoiceContext<float> inputs{220.0f, 57.0f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            (void)voice->evaluate_graph(inputs);
            voice->advance_transport();
            sum += voice->graph_sample()[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    const auto samples = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["graph_sample_time"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}
BENCHMARK(ModularVoiceGraphSample);

[[nodiscard]] m::RenderQuality quality_of(const benchmark::State& state) {
    return static_cast<m::RenderQuality>(state.range(0));
}

// One voice, a held note, 256-frame blocks.
void ModularVoiceRender(benchmark::State& state) {
    std::optional<m::ModularVoice> voice = vca_voice(quality_of(state));
    if (!voice) {
        state.SkipWithError("the patch did not compile or plan");
        return;
    }
    voice->start_note(57, std::nullopt, 0.0f, 1.0f);
    synth_core_bench::render_blocks(
        state, [&](std::span<float> left, std::span<float> right) { voice->render(left, right); });
}
BENCHMARK(ModularVoiceRender)->Arg(0)->Arg(1)->Arg(2)->ArgName("quality");

// Sixteen voices on sixteen keys into one pair of buffers.
void ModularVoiceRender16(benchmark::State& state) {
    constexpr std::size_t voices = 16;
    std::vector<m::ModularVoice> pool;
    pool.reserve(voices);
    for (std::size_t i = 0; i < voices; ++i) {
        std::optional<m::ModularVoice> voice = vca_voice(quality_of(state));
        if (!voice) {
            state.SkipWithError("the patch did not compile or plan");
            return;
        }
        voice->start_note(static_cast<std::uint8_t>(48 + i), std::nullopt, 0.0f, 0.8f);
        pool.push_back(std::move(*voice));
    }
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        for (m::ModularVoice& voice : pool) {
            voice.render(left, right);
        }
    });
}
BENCHMARK(ModularVoiceRender16)->Arg(0)->Arg(1)->Arg(2)->ArgName("quality");

} // namespace
} // namespace modular_voice_bench
