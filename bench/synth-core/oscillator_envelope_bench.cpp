// The per-sample cost of the synthesis side's sources and envelopes at
// 48 kHz: both band-limited oscillators in each shape, the multi-segment
// envelope's frame step in both flavours, and a plain binary64 biquad
// low-pass as the yardstick. Each iteration is one block of 4096 samples;
// "sample_time" is the time per sample.
#include <synth_core/synth/envelope/mseg/engine.hpp>
#include <synth_core/synth/oscillator/blep_oscillator.hpp>
#include <synth_core/synth/oscillator/precise_blep_oscillator.hpp>

#include <filter_core/biquad.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {
namespace oscillator_envelope_bench {

using namespace synth_core;

constexpr std::size_t block = 4096;

void count_samples(benchmark::State& state) {
    const auto samples = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["sample_time"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

// One oscillator type in the shape the argument names, at 3100 Hz.
template <class Oscillator, class Sample>
void OscillatorSample(benchmark::State& state) {
    Oscillator osc(48000);
    osc.shape = static_cast<OscillatorShape>(state.range(0));
    osc.set_frequency(3100);
    for (auto _ : state) {
        Sample sum = 0;
        for (std::size_t i = 0; i < block; ++i) {
            sum += osc.next_sample();
        }
        benchmark::DoNotOptimize(sum);
    }
    count_samples(state);
}
BENCHMARK(OscillatorSample<BlepOscillator, float>)
    ->Name("BlepOscillatorSample")
    ->ArgName("shape")
    ->DenseRange(0, 3);
BENCHMARK(OscillatorSample<PreciseBlepOscillator, double>)
    ->Name("PreciseBlepOscillatorSample")
    ->ArgName("shape")
    ->DenseRange(0, 3);

// Four curved 20 ms segments looping while the gate is held.
template <class T>
void MsegHandleGate(benchmark::State& state) {
    const std::vector<BasicMsegSegment<T>> segments{
        {20, 1, 2}, {20, 0.3, -3}, {20, 0.8, 0}, {20, 0, 1}};
    BasicMsegSettings<T> settings;
    settings.loop_end = 3;
    settings.loop_mode = MsegLoopMode::Always;
    BasicMsegEngine<T> engine(segments, settings, 48000.0, false);
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < block; ++i) {
            sum += engine.handle_gate(BasicMsegEngine<T>::gate_flag).value;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_samples(state);
}
BENCHMARK(MsegHandleGate<float>)->Name("MsegHandleGate/binary32");
BENCHMARK(MsegHandleGate<double>)->Name("MsegHandleGate/binary64");

void BiquadLowPassSample(benchmark::State& state) {
    const filter_core::BiquadCoefficients c =
        filter_core::biquad::design_low_pass(1200.0, 0.707, 48000.0);
    filter_core::BiquadChannel channel;
    BlepOscillator source(48000.0f);
    std::vector<double> input(block);
    for (double& x : input) {
        x = source.next_sample();
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (const double x : input) {
            sum += filter_core::biquad::step(c, channel, x);
        }
        benchmark::DoNotOptimize(sum);
    }
    count_samples(state);
}
BENCHMARK(BiquadLowPassSample);

} // namespace oscillator_envelope_bench
} // namespace
