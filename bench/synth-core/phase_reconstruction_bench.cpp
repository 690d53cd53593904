// The phase reconstruction per output sample: a Reconstructed20 render (a
// steady tone on the ramp path, and a phase-modulated sweep that interpolates
// every channel), the 32:1 return with its bound, and the two moment
// prefilters over a sample's 32 dense intervals, each in the portable form
// (variant 0) and in the processor's vector form (variant 1; the point
// prefilter has one form). One iteration is one output sample, so the time
// per iteration is the cost of a sample.
#include <synth_core/synth/phase_reconstruction/decimator.hpp>
#include <synth_core/synth/phase_reconstruction/prefilter.hpp>
#include <synth_core/synth/phase_reconstruction/reconstructor.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {
namespace phase_reconstruction_bench {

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

// A sample's 32 intervals of moments: small lanes a little wide.
std::array<pr::IntervalMoments, pr::dense_points> moment_block() {
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> value(-0.1, 0.1);
    std::array<pr::IntervalMoments, pr::dense_points> block{};
    for (pr::IntervalMoments& moments : block) {
        for (dsp_core::Enclosure& lane : moments.lanes.lanes) {
            const double v = value(random);
            lane = {v - 1e-12, v + 1e-12};
        }
        moments.midpoints = moments.lanes.midpoints();
        moments.radii = moments.lanes.radii();
    }
    return block;
}

void BM_PrefilterPoint(benchmark::State& state) {
    const pr::MomentPrefilterKernel kernel = pr::prefilter::build_kernel_tables();
    const auto block = moment_block();
    pr::PrefilterPointHistory history;
    for (auto _ : state) {
        const auto result = pr::prefilter::point_block(kernel, history, block);
        history = result->history;
        benchmark::DoNotOptimize(result->values);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefilterPoint);

void BM_PrefilterBound(benchmark::State& state) {
    const pr::MomentPrefilterKernel kernel = pr::prefilter::build_kernel_tables(
        state.range(0) == 0 ? dsp_core::cpu::Features{}
                            : dsp_core::cpu::Features{true, true, true});
    const auto block = moment_block();
    pr::PrefilterBoundHistory history;
    for (auto _ : state) {
        const auto result = pr::prefilter::bound_block(history, kernel, block);
        history = result->history;
        benchmark::DoNotOptimize(result->values);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrefilterBound)->Arg(0)->Arg(1)->ArgName("vector");

} // namespace phase_reconstruction_bench
} // namespace
