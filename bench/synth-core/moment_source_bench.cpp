// The Moment20 source per output sample: a steady tone (constant increment
// and controls, which the affine carrier settles) and a vibrato tone (the
// increment moving every sample, the general path of panels and
// completions), for a sine and an eight-partial saw at 440 Hz, each with
// its real-time factor (seconds of audio per second of CPU time) for one
// voice. One iteration is one output sample. BM_PhaseRenderBinary32Steady
// (phase_reconstruction_bench.cpp) and SixStringsRenderBlocks
// (string_render_bench.cpp) are the yardsticks beside it.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/phase_reconstruction/moment20.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include "saw_frame.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
namespace moment_source_bench {

namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;

constexpr float sample_rate = 48000.0f;

pr::Moment20Source source_for(int partials) {
    const std::vector<std::vector<float>> frames{synth_core_bench::saw(2048, partials)};
    auto t = wt::WavetableTemplate::build(frames);
    if (!t) {
        std::abort();
    }
    auto geometry = wt::MixtureGeometry::prepare(*t, 32.0 * sample_rate);
    if (!geometry) {
        std::abort();
    }
    auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
    if (!plan) {
        std::abort();
    }
    return pr::Moment20Source(
        std::make_shared<const pr::PhaseReconstructionTables>(
            pr::PhaseReconstructionTables::build()),
        std::make_shared<const pr::MomentPrefilterKernel>(pr::prefilter::build_kernel_tables()),
        wt::MomentBankGeometry::share(std::move(*plan)), pr::IntegrationSettings::for_processor(),
        sample_rate, 0.0);
}

void report(benchmark::State& state) {
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / sample_rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations());
}

void BM_MomentSourceSteady(benchmark::State& state) {
    pr::Moment20Source source = source_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto sample = pr::render_moment_sample(source, {0.0, 440.0f, 0.8f, 0.0f});
        if (!sample) {
            state.SkipWithError("the steady sample failed");
            break;
        }
        benchmark::DoNotOptimize(sample->sample);
    }
    report(state);
}
BENCHMARK(BM_MomentSourceSteady)->Arg(1)->Arg(8)->ArgName("partials");

void BM_MomentSourceVibrato(benchmark::State& state) {
    pr::Moment20Source source = source_for(static_cast<int>(state.range(0)));
    std::uint64_t n = 0;
    for (auto _ : state) {
        // 5 Hz vibrato, 20 Hz deep.
        const auto f = static_cast<float>(
            440.0 + 20.0 * std::sin(6.283185307179586 * 5.0 * static_cast<double>(n++) / 48000.0));
        const auto sample = pr::render_moment_sample(source, {0.0, f, 0.8f, 0.0f});
        if (!sample) {
            state.SkipWithError("the vibrato sample failed");
            break;
        }
        benchmark::DoNotOptimize(sample->sample);
    }
    report(state);
}
BENCHMARK(BM_MomentSourceVibrato)->Arg(1)->Arg(8)->ArgName("partials");

} // namespace moment_source_bench
} // namespace
