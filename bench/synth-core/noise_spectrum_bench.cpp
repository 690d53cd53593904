// The coloured-noise spectra: one sample through the retuned bank's 32
// sections and through 32 tilt shelves, beside one plain biquad step, in
// nanoseconds per sample; and a retune of 32 sections (pivot only, and a new
// range) by each retuning kernel the processor offers.
#include <synth_core/synth/noise/shelves/tilt.hpp>
#include <synth_core/synth/noise/spectrum/physical.hpp>

#include <filter_core/biquad.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {
namespace noise_spectrum_bench {

using namespace synth_core;

constexpr int block = 4096;

float input_at(int i) {
    return (i * 7919 % 2001 - 1000) * 0.001f;
}

void RetunedNoiseBankProcess(benchmark::State& state) {
    RetunedNoiseBank bank(static_cast<std::uint8_t>(state.range(0)), NoiseTiltSettings{}, 48000.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < block; ++i) {
            sum += bank.process(input_at(i));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(RetunedNoiseBankProcess)->ArgName("sections")->Arg(32)->Arg(8);

void TiltShelvesProcess(benchmark::State& state) {
    TiltShelves shelves(static_cast<std::uint8_t>(state.range(0)), NoiseTiltSettings{}, 48000.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < block; ++i) {
            sum += shelves.process(input_at(i));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(TiltShelvesProcess)->ArgName("sections")->Arg(32);

void PlainBiquadStep(benchmark::State& state) {
    filter_core::Biquad biquad(
        filter_core::BiquadParams{1000.0, 0.0, 0.707, filter_core::BiquadKind::LowPass}, 48000.0f);
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < block; ++i) {
            sum += filter_core::biquad::step(biquad.coefficients, biquad.channels[0],
                                             static_cast<double>(input_at(i)));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(PlainBiquadStep);

// A retune of the bank's 32 sections by one kernel: range 0 moves only the
// pivot (stored prototypes), range 1 the range too (new prototypes).
void NoiseRetune(benchmark::State& state) {
    const auto kernel = static_cast<NoiseKernel>(state.range(0));
    if (!noise_kernel::offered(kernel, dsp_core::cpu::features())) {
        state.SkipWithError("the processor does not offer this kernel");
        return;
    }
    const bool poles_changed = state.range(1) != 0;
    const RetunedNoiseBank bank(32, NoiseTiltSettings{}, 48000.0f);
    SectionPrototypes prototypes = bank.prototypes();
    NoiseSections sections = bank.sections();
    const double zero_ratio = std::exp(-3.0103 / -6.020599913279624 * bank.geometry().log_step);
    double pivot = 0.01;
    for (auto _ : state) {
        pivot = pivot < 0.2 ? pivot * 1.001 : 0.01;
        const RetuneRequest request{
            bank.geometry().frequencies, 48000.0, zero_ratio, pivot, 32, poles_changed};
        noise_retune::run(kernel, request, prototypes, sections);
        benchmark::DoNotOptimize(sections.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NoiseRetune)
    ->ArgNames({"kernel", "poles"})
    ->ArgsProduct({{static_cast<int>(NoiseKernel::Scalar), static_cast<int>(NoiseKernel::FourLane),
                    static_cast<int>(NoiseKernel::EightLane)},
                   {0, 1}});

} // namespace noise_spectrum_bench
} // namespace
