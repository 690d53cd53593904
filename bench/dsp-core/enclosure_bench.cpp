// Speed of the validated numeric kernels: the packed accumulation over 24
// lanes with each kernel family, the rigorous sine and cosine, the
// affine-moment cells, the moment tree's queries, the Cauchy bounds of a
// phase component and the periodic Taylor batch.
#include <dsp_core/cauchy/bounds.hpp>
#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>
#include <dsp_core/moments/affine_moments.hpp>
#include <dsp_core/moments/moment_tree.hpp>
#include <dsp_core/taylor/batch.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace {
namespace enclosure_bench {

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

// One Cauchy bound of a degree-9 phase polynomial with one degree-5 factor,
// the harmonic cycling over 1..64 as a caller walking the harmonics does.
// range(0): 0 no caches, 1 one plan cache and power cache for all the
// harmonics (majorants and slope sums reused, the exponential bound
// recomputed per harmonic), 2 the caches with the harmonic fixed (every
// cached value reused).
void BM_CauchyBounds(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-0.5, 0.5);
    std::array<Enclosure, 10> phase{};
    for (Enclosure& a : phase) {
        const double v = value(random);
        a = {v, v};
    }
    std::array<Enclosure, 6> factor{};
    for (Enclosure& c : factor) {
        const double v = value(random);
        c = {v, v + 1e-15};
    }
    const std::array<std::span<const Enclosure>, 1> factors{std::span<const Enclosure>(factor)};
    dsp_core::PhasePlanCache cache(phase);
    dsp_core::PowerCache powers;
    std::uint64_t harmonic = 1;
    for (auto _ : state) {
        dsp_core::CauchyPlan plan{nullptr, harmonic, 24, nullptr};
        if (mode > 0) {
            plan.cache = &cache;
            plan.powers = &powers;
        }
        benchmark::DoNotOptimize(
            dsp_core::cauchy::bounds(phase, factors, harmonic, plan, 1.0, 0.01));
        if (mode != 2) {
            harmonic = harmonic < 64 ? harmonic + 1 : 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CauchyBounds)->DenseRange(0, 2);

// One periodic Taylor batch of range(0) lanes (1 or 4), each of 64 harmonics
// with random coefficients, over a short phase interval; the rows are those of
// a phase variable in turns scaled by 1e-3 (R_0 = w, R_m = w²/(m(m + 1))).
void BM_BatchEvaluate(benchmark::State& state) {
    namespace interval = dsp_core::interval;
    constexpr std::size_t harmonics = 64;
    const Enclosure two_pi{6.283185307179586, 6.2831853071795872};
    std::vector<dsp_core::HarmonicRow> rows(harmonics);
    for (std::size_t j = 0; j < harmonics; ++j) {
        const Enclosure w =
            interval::mul(two_pi, interval::point(static_cast<double>(j + 1) * 1e-3));
        const Enclosure w2 = interval::mul(w, w);
        rows[j].ratios[0] = w;
        for (std::size_t m = 1; m < 24; ++m) {
            rows[j].ratios[m] =
                interval::div(w2, interval::point(static_cast<double>(m * (m + 1))));
        }
    }
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::array<std::vector<std::complex<double>>, 4> coefficients;
    std::array<dsp_core::TaylorLane, 4> batch;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < harmonics; ++j) {
            coefficients[i].emplace_back(value(random), value(random));
        }
        batch[i] = {coefficients[i], rows, two_pi, false};
    }
    const bool four = state.range(0) == 4;
    double lo = 0.2;
    for (auto _ : state) {
        if (four) {
            benchmark::DoNotOptimize(
                dsp_core::taylor::batch_evaluate<4>({std::cref(batch[0]), std::cref(batch[1]),
                                                     std::cref(batch[2]), std::cref(batch[3])},
                                                    lo, lo + 1e-4));
        } else {
            benchmark::DoNotOptimize(
                dsp_core::taylor::batch_evaluate<1>({std::cref(batch[0])}, lo, lo + 1e-4));
        }
        lo = lo < 0.8 ? lo + 0.0137 : 0.2;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BatchEvaluate)->Arg(1)->Arg(4);

} // namespace enclosure_bench
} // namespace
