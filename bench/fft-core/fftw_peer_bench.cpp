// The peer the prepared FFT is measured against: FFTW's single-precision
// split-format complex transform, planned with FFTW_MEASURE, on the same
// noise and with the same copy of the input per iteration as
// prepared_fft_bench's unlimited-budget transform. Only this benchmark links
// FFTW; the product never does. A smoke run plans with FFTW_ESTIMATE:
// measuring plans for every size is most of such a run, and its figures
// mean nothing anyway.
#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {
namespace fftw_peer_bench {

struct FftwBuffer {
    explicit FftwBuffer(std::size_t n) : data(fftwf_alloc_real(n)) {}
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    ~FftwBuffer() { fftwf_free(data); }
    float* data;
};

void BM_FftwSplitTransform(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
    std::vector<float> input_re(n);
    std::vector<float> input_im(n);
    for (std::size_t i = 0; i < n; ++i) {
        input_re[i] = unit(random);
        input_im[i] = unit(random);
    }
    FftwBuffer re(n);
    FftwBuffer im(n);
    // In place and forward: real parts first, then imaginary parts.
    fftwf_iodim dimension{static_cast<int>(n), 1, 1};
    fftwf_plan plan =
        fftwf_plan_guru_split_dft(1, &dimension, 0, nullptr, re.data, im.data, re.data, im.data,
                                  lutmora_bench::smoke_or(FFTW_ESTIMATE, FFTW_MEASURE));
    if (plan == nullptr) {
        state.SkipWithError("FFTW made no plan");
        return;
    }
    for (auto _ : state) {
        std::copy(input_re.begin(), input_re.end(), re.data);
        std::copy(input_im.begin(), input_im.end(), im.data);
        fftwf_execute_split_dft(plan, re.data, im.data, re.data, im.data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_FftwSplitTransform)->ArgName("size")->RangeMultiplier(2)->Range(256, 65536);

} // namespace fftw_peer_bench
} // namespace
