// The wavetable source node per frame at 48 kHz through node evaluation
// (NodeRuntime::evaluate_native_node, dispatch and output sanitising
// included): an eight-partial saw at 220 Hz with a pitch input that changes
// every 64 frames, under LegacyPoint (the mip banks' point read and their
// cross-fade) and Moment20 (the moving wavetable integrated over each
// sample), each with its real-time factor for one voice. One iteration is
// one block of frames; "frame_time" is the time per frame. The plain
// oscillator node (EvaluateOscillator, modular_nodes_bench.cpp) and the
// landed string model (SixStringsRenderBlocks, string_render_bench.cpp) run
// in the same program as yardsticks.
#include <synth_core/synth/modular/nodes/sources/moment.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/wavetable/bank.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/carrier_geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/geometry.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/template.hpp>

#include "saw_frame.hpp"
#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
namespace modular_wavetable_bench {

namespace m = synth_core::modular;
namespace pr = synth_core::phase_reconstruction;
namespace wt = synth_core::wavetable;

constexpr float sample_rate = 48000.0f;

std::shared_ptr<const wt::WavetableTemplate> saw_template() {
    const std::vector<std::vector<float>> frames{synth_core_bench::saw(2048, 8)};
    auto t = wt::WavetableTemplate::build(frames);
    if (!t) {
        std::abort();
    }
    return *t;
}

m::NodeStorage wavetable_storage(m::PhaseSourceLaw law, const pr::PhaseTablesHandle& tables) {
    const auto t = saw_template();
    m::WavetableSourceResources resources;
    resources.levels = std::make_shared<const m::WavetableLevels>(wt::mip_banks(*t));
    if (law == m::PhaseSourceLaw::Moment20) {
        auto geometry = wt::MixtureGeometry::prepare(t, 32.0 * sample_rate);
        if (!geometry) {
            std::abort();
        }
        auto plan = wt::MixturePlan::bind_rate(*geometry, std::nullopt);
        if (!plan) {
            std::abort();
        }
        resources.tables = &tables;
        resources.kernel =
            std::make_shared<const pr::MomentPrefilterKernel>(pr::prefilter::build_kernel_tables());
        resources.bank = wt::MomentBankGeometry::share(std::move(*plan));
    }
    m::NodeStorage storage{{},
                           m::NodeState{m::WavetableSourceNode(law, resources, 0.0, sample_rate)},
                           law == m::PhaseSourceLaw::Moment20 ? m::RenderMode::Checked
                                                              : m::RenderMode::Ordinary};
    const std::vector<float> controls{1.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f};
    storage.controls.smoothers.records = std::vector<m::Binary32Smoother>(controls.size());
    storage.controls.binary32 = controls;
    return storage;
}

// Law 0 LegacyPoint, 2 Moment20; the argument is the block in frames. A
// smoke run takes at most 128 of them (one pitch change): a sanitized
// checked Moment20 frame takes milliseconds.
void EvaluateWavetableSource(benchmark::State& state) {
    const auto law = static_cast<m::PhaseSourceLaw>(state.range(0));
    const auto whole = static_cast<std::size_t>(state.range(1));
    const std::size_t block =
        lutmora_bench::smoke_run() ? std::min<std::size_t>(whole, 128) : whole;
    const pr::PhaseTablesHandle tables(std::make_shared<const pr::PhaseReconstructionTables>(
        pr::PhaseReconstructionTables::build()));
    m::NodeStorage storage = wavetable_storage(law, tables);
    const m::VoiceContext<float> voice{220.0f, 57.0f, 1.0f, 0.8f, {}};
    std::array<float, 5> inputs{220.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 1> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[1] = (i / 64) % 2 == 0 ? 0.01f : -0.01f;
            const auto result = m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice,
                                                                     sample_rate, false, outputs);
            if (!result) {
                state.SkipWithError("the wavetable source failed");
                return;
            }
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter(frames / sample_rate, benchmark::Counter::kIsRate);
}
BENCHMARK(EvaluateWavetableSource)->ArgNames({"law", "block"})->Args({0, 4096})->Args({2, 256});

} // namespace modular_wavetable_bench
} // namespace
