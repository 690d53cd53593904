// Speed of the validated numeric kernels: the packed accumulation over 24
// lanes with each kernel family, and the rigorous sine and cosine.
#include <dsp_core/enclosure/packed.hpp>
#include <dsp_core/trig/sin_cos_turns.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <random>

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

} // namespace
