// Speed of the validated numeric kernels: the packed accumulation over 24
// lanes with each kernel family, the rigorous sine and cosine, the
// affine-moment cells and the moment tree's queries.
#include <dsp_core/enclosure/packed.hpp>
#include <dsp_core/moments/affine_moments.hpp>
#include <dsp_core/moments/moment_tree.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

using dsp_core::Enclosure;

constexpr std::size_t lanes = 24;

std::array<Enclosure, lanes> random_lanes(unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::array<Enclosure, lanes> out{};
    for (Enclosure& e : out) {
        const double a = value(random);
        e = {a, a + 1e-12};
    }
    return out;
}

// Time per lane of accumulate_scaled; range(0): 0 the scalar kernel, 1 the
// four-lane kernel.
void BM_AccumulateScaled(benchmark::State& state) {
    const bool use_vector = state.range(0) == 1;
    if (use_vector && !dsp_core::packed::vector_kernels_available()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const std::array<Enclosure, lanes> source = random_lanes(1);
    std::array<Enclosure, lanes> accumulator = random_lanes(2);
    const Enclosure x{0.25, 0.2500001};
    for (auto _ : state) {
        dsp_core::packed::accumulate_scaled(use_vector, source, accumulator, x);
        benchmark::DoNotOptimize(accumulator.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lanes));
    state.counters["per_lane"] =
        benchmark::Counter(static_cast<double>(state.iterations() * lanes),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AccumulateScaled)->Arg(0)->Arg(1);

// One enclosure pair of sine and cosine over a short phase interval off the
// quarter turns (the series path), the start moving each call.
void BM_SinCosTurns(benchmark::State& state) {
    double a = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dsp_core::trig::sin_cos_turns(a, a + 1e-3));
        a = a < 0.9 ? a + 0.0137 : 0.1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinCosTurns);

dsp_core::FrameCell bench_cell(unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    dsp_core::FrameCell cell;
    for (double& c : cell.coefficients) {
        c = value(random);
    }
    return cell;
}

// One affine-moment cell. range(0): 0 case A (the whole output interval, the
// moment table) with the scalar kernels, 1 case A with the four-lane kernels,
// 2 case B (the Gauss rule) scalar, 3 case B with the four-lane kernels.
void BM_AffineMomentCell(benchmark::State& state) {
    const bool case_b = state.range(0) >= 2;
    const bool use_vector = state.range(0) % 2 == 1;
    if (use_vector && !dsp_core::packed::vector_kernels_available()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const dsp_core::GaussRows& rows = dsp_core::affine_moments::shared_gauss_rows();
    const dsp_core::FrameCell cell = bench_cell(3);
    const Enclosure y0 = case_b ? Enclosure{0.25, 0.25} : Enclosure{0.0, 0.0};
    const Enclosure y1 = case_b ? Enclosure{0.75, 0.75} : Enclosure{1.0, 1.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(dsp_core::affine_moments::cell(
            rows, cell, use_vector, {0.125, 0.125}, {0.875, 0.875}, y0, y1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AffineMomentCell)->DenseRange(0, 3);

// One moment-tree query over a fraction range inside the output interval, on
// a 64-cell tree; forward and backward alternate.
void BM_MomentTreeQuery(benchmark::State& state) {
    std::vector<dsp_core::FrameCell> cells;
    for (unsigned i = 0; i < 64; ++i) {
        cells.push_back(bench_cell(i));
    }
    const dsp_core::MomentTree tree = *dsp_core::moment_tree::build(cells);
    bool reversed = false;
    double start = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            dsp_core::moment_tree::query(tree, 4, reversed, {start, start}, {0.7, 0.7}));
        reversed = !reversed;
        start = start < 0.6 ? start + 0.01 : 0.1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MomentTreeQuery);

} // namespace
