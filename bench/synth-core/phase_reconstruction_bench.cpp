// The phase reconstruction per output sample: a Reconstructed20 render (a
// steady tone on the ramp path, and a phase-modulated sweep that interpolates
// every channel) and the 32:1 return with its bound, each in the portable
// form (variant 0) and in the processor's vector form (variant 1). One
// iteration is one output sample, so the time per iteration is the cost of
// a sample.
#include <synth_core/synth/phase_reconstruction/decimator.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

namespace pr = synth_core::phase_reconstruction;

constexpr float sample_rate = 48000.0f;

std::shared_ptr<const pr::PhaseReconstructionTables> tables_for(const benchmark::State& state) {
    const dsp_core::cpu::Features limit =
        state.range(0) == 0 ? dsp_core::cpu::Features{} : dsp_core::cpu::Features{true, true, true};
    return std::make_shared<const pr::PhaseReconstructionTables>(
        pr::PhaseReconstructionTables::build(limit));
}

void BM_PhaseRenderBinary32Steady(benchmark::State& state) {
    pr::PhaseReconstructor reconstructor(tables_for(state), sample_rate, 0.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reconstructor.render_binary32({0.0, 440.0f, 1.0f, 0.0f}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhaseRenderBinary32Steady)->Arg(0)->Arg(1)->ArgName("vector");

void BM_PhaseRenderBinary32Modulated(benchmark::State& state) {
    pr::PhaseReconstructor reconstructor(tables_for(state), sample_rate, 0.0);
    double modulation = 0.0;
    float frequency = 440.0f;
    for (auto _ : state) {
        modulation = modulation > 3.0 ? -3.0 : modulation + 0.01;
        frequency = frequency > 880.0f ? 440.0f : frequency * 1.0001f;
        benchmark::DoNotOptimize(
            reconstructor.render_binary32({modulation, frequency, 0.8f, 0.0f}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhaseRenderBinary32Modulated)->Arg(0)->Arg(1)->ArgName("vector");

void BM_ReturnWithBound(benchmark::State& state) {
    pr::Decimator decimator(tables_for(state));
    auto bound = std::make_unique<pr::BoundTargetState>();
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::array<double, pr::dense_points> dense{};
    std::array<dsp_core::Enclosure, pr::dense_points> enclosures{};
    for (std::size_t k = 0; k < pr::dense_points; ++k) {
        dense[k] = value(random);
        enclosures[k] = {dense[k] - 1e-9, dense[k] + 1e-9};
    }
    for (auto _ : state) {
        const auto result = decimator.return_with_bound(*bound, dense, enclosures);
        decimator.store(result->state);
        *bound = result->bound_state;
        benchmark::DoNotOptimize(result->bound);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReturnWithBound)->Arg(0)->Arg(1)->ArgName("vector");

} // namespace
