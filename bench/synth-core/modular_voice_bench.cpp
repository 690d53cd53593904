// The per-graph-sample cost of a modular voice at 48 kHz: the smallest
// playing patch, oscillator → vca ← envelope → output, one binary32 graph
// sample (unit-delay prologue and epilogue, input gathering, control
// update, dispatch and output clamping for every node) and the transport
// advance. The landed string model's frame (SixStringsRenderBlocks,
// string_render_bench.cpp) is the yardstick and runs in the same program.
// Each iteration is one block of 4096 graph samples; "graph_sample_time"
// is the time per graph sample.
#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace modular_voice_bench {
namespace {

namespace m = synth_core::modular;
using K = m::ModularNodeKind;

constexpr std::size_t block = 4096;

[[nodiscard]] m::PatchNode patch_node(std::uint32_t id, m::ModularNodeKind kind) {
    return m::PatchNode{.id = m::NodeId{id}, .kind = kind};
}

[[nodiscard]] m::Cable patch_cable(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                                   std::uint8_t input) {
    return m::Cable{.from = {m::NodeId{from}, output}, .to = {m::NodeId{to}, input}};
}

// Oscillator 1 and envelope 2 into vca 3, the vca into both sides of
// output 4.
[[nodiscard]] std::optional<m::ModularVoice> vca_voice() {
    m::ModularPatch patch;
    patch.name = "vca";
    patch.nodes = {patch_node(1, {K::Oscillator{m::OscillatorShape::Saw}}),
                   patch_node(2, {K::Envelope{}}), patch_node(3, {K::Vca{}}),
                   patch_node(4, {K::Output{}})};
    patch.cables = {patch_cable(1, 0, 3, 0), patch_cable(2, 0, 3, 1), patch_cable(3, 0, 4, 0),
                    patch_cable(3, 0, 4, 1)};
    patch.output = m::NodeId{4};
    auto compiled = m::compile_patch(patch);
    if (!compiled) {
        return std::nullopt;
    }
    auto voice = m::ModularVoice::standalone(
        std::make_shared<const m::CompiledPatch>(std::move(*compiled)), 48000.0f);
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

} // namespace
} // namespace modular_voice_bench
