// One modulated node's overlay applied to and restored from a dense run of
// 64 binary32 targets (an additive node's partial rows), four shared
// expressions: the portable run kernel against each vector kernel the
// processor offers, in nanoseconds per application and restore.
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>

#include <benchmark/benchmark.h>

#include <vector>

namespace {
namespace modulation_overlay_bench {

namespace m = synth_core::modular;

constexpr std::size_t run_length = 64;

void ApplyAndRestoreDenseRun(benchmark::State& state) {
    const auto kernel = static_cast<m::DenseKernel>(state.range(0));
    if (!m::DenseTargets::offered(kernel, dsp_core::cpu::features())) {
        state.SkipWithError("the processor does not offer this kernel");
        return;
    }
    const m::NodeCatalog catalog = m::node_parameter_catalog(m::NodeKindTag::Additive, 8);
    m::ModulationPlan plan;
    m::DenseRun run{.first_parameter = 7};
    for (std::size_t k = 0; k < run_length; ++k) {
        run.expressions.push_back(k % 4);
    }
    plan.dense = {run};
    for (std::uint32_t source = 0; source < 4; ++source) {
        plan.expressions.push_back(
            {{m::ModulationTerm{m::ParameterValue::binary32(0.25f * static_cast<float>(source + 1)),
                                m::ParameterValue::binary32(0.125f), source}}});
    }
    const auto layout = *m::ModulationStorage::layout(plan, m::NumericPrecision::LegacyF32);
    m::ModulationOverlay overlay =
        *m::ModulationOverlay::build(plan, catalog, catalog.size(), layout, 48000.0f);
    overlay.use_kernel(kernel);
    std::vector<float> parameters(catalog.size(), 0.5f);
    std::vector<double> sources{0.1, 0.2, 0.3, 0.4};
    for (auto _ : state) {
        overlay.apply_smoothed(parameters, plan, sources);
        benchmark::DoNotOptimize(parameters.data());
        overlay.restore(parameters, plan);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ApplyAndRestoreDenseRun)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(m::DenseKernel::Portable))
    ->Arg(static_cast<int>(m::DenseKernel::FourLanes))
    ->Arg(static_cast<int>(m::DenseKernel::EightLanes));

} // namespace modulation_overlay_bench
} // namespace
