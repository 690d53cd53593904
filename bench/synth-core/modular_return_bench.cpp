// The voice's graph return per output frame: the decimating return over the
// shared binary64 kernel and the legacy stereo history, at qualities 1 (two
// graph samples a frame) and 2 (four), with mono and stereo graph output,
// beside the effect graph's own `Oversampler` doing the same decimation in
// binary32 (one per channel).
#include <synth_core/synth/modular/runtime/output/graph_return.hpp>

#include <fx_core/oversample/oversampler.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace {
namespace modular_return_bench {

namespace m = synth_core::modular;

constexpr std::size_t signal_frames = 4096;

struct Signal {
    std::vector<std::array<float, 4>> left;
    std::vector<std::array<float, 4>> right;
};

Signal make_signal(bool stereo) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Signal signal;
    for (std::size_t f = 0; f < signal_frames; ++f) {
        std::array<float, 4> left{value(random), value(random), value(random), value(random)};
        std::array<float, 4> right = left;
        if (stereo) {
            right = {value(random), value(random), value(random), value(random)};
        }
        signal.left.push_back(left);
        signal.right.push_back(right);
    }
    return signal;
}

m::RenderQuality quality_of(const benchmark::State& state) {
    return static_cast<m::RenderQuality>(state.range(0));
}

void run_return(benchmark::State& state, m::GraphReturn graph_return) {
    const Signal signal = make_signal(state.range(1) != 0);
    const std::size_t n = graph_return.factor();
    std::size_t f = 0;
    for (auto _ : state) {
        const auto out = graph_return.process_frame(
            std::span(signal.left[f]).first(n), std::span(signal.right[f]).first(n), 0.5f, 1.0f);
        benchmark::DoNotOptimize(out);
        f = (f + 1) % signal_frames;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(1) != 0 ? "stereo" : "mono");
}

void BM_DecimatingReturn(benchmark::State& state) {
    const m::ReturnResources resources{m::ReturnKernelHandle(
        std::make_shared<const m::ReturnKernel>(m::ReturnKernelPlan::build()))};
    run_return(state, m::GraphReturn(quality_of(state), resources, m::DecimatingOutputLayout{8}));
}

void BM_LegacyReturn(benchmark::State& state) {
    run_return(state,
               m::GraphReturn(quality_of(state), m::ReturnResources{}, m::LegacyOutputLayout{}));
}

// The effect graph's down path alone: one Oversampler for mono, two for
// stereo, with the gain applied as the return does.
void BM_Oversampler(benchmark::State& state) {
    const bool stereo = state.range(1) != 0;
    const Signal signal = make_signal(stereo);
    const auto factor = static_cast<fx_core::oversample::OversampleFactor>(state.range(0));
    fx_core::oversample::Oversampler left(factor, 79);
    fx_core::oversample::Oversampler right(factor, 79);
    const std::size_t n = std::size_t{1} << state.range(0);
    std::size_t f = 0;
    for (auto _ : state) {
        const float l = left.process_frame(std::span(signal.left[f]).first(n)) * 0.5f;
        float r = l;
        if (stereo) {
            r = right.process_frame(std::span(signal.right[f]).first(n)) * 0.5f;
        }
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
        f = (f + 1) % signal_frames;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(stereo ? "stereo" : "mono");
}

// (quality, stereo)
void qualities(benchmark::internal::Benchmark* bench) {
    for (const int quality : {1, 2}) {
        for (const int stereo : {0, 1}) {
            bench->Args({quality, stereo});
        }
    }
}

BENCHMARK(BM_DecimatingReturn)->Apply(qualities);
BENCHMARK(BM_LegacyReturn)->Apply(qualities);
BENCHMARK(BM_Oversampler)->Apply(qualities);

} // namespace modular_return_bench
} // namespace
