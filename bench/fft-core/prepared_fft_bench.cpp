// Speed of prepared FFT transforms, whole and in audio-block slices.
#include <fft_core/prepared/fft.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {
namespace prepared_fft_bench {

struct Input {
    std::vector<float> re;
    std::vector<float> im;
};

Input noise(std::size_t n) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
    Input in{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        in.re[i] = unit(random);
        in.im[i] = unit(random);
    }
    return in;
}

// One transform per iteration (the copy of the input is included), in calls
// of range(1) units of work each, 0 meaning one call with no limit.
void BM_Transform(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const std::uint64_t budget = state.range(1) == 0 ? std::numeric_limits<std::uint64_t>::max()
                                                     : static_cast<std::uint64_t>(state.range(1));
    const fft_core::PreparedFft plan = fft_core::prepare_fft(n);
    const Input input = noise(n);
    Input work = input;
    for (auto _ : state) {
        work.re = input.re;
        work.im = input.im;
        fft_core::FftCursor cursor;
        while (!plan.transform(work.re, work.im, cursor, budget)) {
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Transform)
    ->ArgNames({"size", "budget"})
    ->ArgsProduct({benchmark::CreateRange(256, 65536, 2), {0}})
    ->ArgsProduct({benchmark::CreateRange(256, 65536, 4), {128}});

void BM_Prepare(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fft_core::prepare_fft(n));
    }
}
BENCHMARK(BM_Prepare)->RangeMultiplier(16)->Range(256, 65536);

} // namespace prepared_fft_bench
} // namespace
