// Per-sample cost of each filter at 48 kHz on a block of a guitar-like test
// signal (a decaying harmonic tone with a little noise).
#include <filter_core/biquad.hpp>
#include <filter_core/filter_bank.hpp>
#include <filter_core/ladder/ladder.hpp>
#include <filter_core/ladder/response.hpp>
#include <filter_core/svf.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {
namespace filter_bench {

using namespace filter_core;

// Used both as the time base of the test signal and as the rate given to the filters, so the
// tone's pitch and the cutoffs refer to one clock.
constexpr float sample_rate = 48000.0f;
constexpr std::size_t block = 4800; // 100 ms

// Builds the block on the first call and hands out the same vector afterwards. The benchmarks
// fetch it before their timed loop, so the sines and exponentials are not part of any figure.
const std::vector<double>& test_signal() {
    static const std::vector<double> signal = [] {
        std::vector<double> s(block);
        std::uint32_t noise = 12345;
        for (std::size_t n = 0; n < block; ++n) {
            const double t = static_cast<double>(n) / sample_rate;
            double v = 0.0;
            // Partials at 110, 220, up to 660 Hz with amplitude 1/h. Their sum cannot exceed 2.45,
            // so after the factor 0.5 below the tone stays under 1.23.
            for (int h = 1; h <= 6; ++h) {
                v += std::sin(2.0 * std::numbers::pi * 110.0 * h * t) / h;
            }
            // The unsigned product wraps modulo 2^32 by definition, and the fixed start value
            // gives the same noise on each run. Dividing by 2^32 and subtracting 0.5 maps the
            // state to [-0.5, 0.5), which the factor 0.01 reduces to at most 0.005 either way.
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise) / 4294967296.0 - 0.5;
            s[n] = 0.5 * v * std::exp(-3.0 * t) + 0.01 * white;
        }
        return s;
    }();
    return signal;
}

// Rounds the double signal once instead of generating another, so the single-precision filters see
// the same waveform as the double ones and no conversion is timed.
const std::vector<float>& test_signal_f32() {
    static const std::vector<float> signal = [] {
        std::vector<float> s;
        for (const double v : test_signal()) {
            s.push_back(static_cast<float>(v));
        }
        return s;
    }();
    return signal;
}

// Times whole blocks and reports samples. The body must handle exactly `block` samples per call,
// because the item count assumes it. Callers build their filter before this loop, so its state
// runs on from one block into the next.
template <typename Body>
void run_block(benchmark::State& state, Body body) {
    for (auto _ : state) {
        body();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block));
}

// One stereo frame through the stage: the step on both channels.
void BM_BiquadStereo(benchmark::State& state) {
    // The benchmark argument is cast straight to the enum, so the range registered below has to
    // match the enumerators of BiquadKind.
    const auto kind = static_cast<BiquadKind>(state.range(0));
    Biquad stage({1500.0, 6.0, 1.2, kind}, sample_rate);
    const auto& x = test_signal();
    run_block(state, [&] {
        for (const double v : x) {
            const double l = biquad::step(stage.coefficients, stage.channels[0], v);
            // The right channel takes the negated sample. Both steps share one set of
            // coefficients, but each works on its own entry of `channels`.
            const double r = biquad::step(stage.coefficients, stage.channels[1], -v);
            benchmark::DoNotOptimize(l);
            benchmark::DoNotOptimize(r);
        }
    });
}
BENCHMARK(BM_BiquadStereo)->DenseRange(0, 4)->ArgName("kind");

// The effect graph's per-control-step call when the request has settled.
void BM_BiquadSetParamsUnchanged(benchmark::State& state) {
    Biquad stage({1500.0, 6.0, 1.2, BiquadKind::Peaking}, sample_rate);
    // The same four values the stage was constructed with, so the request never differs from what
    // is already set.
    const BiquadParams same{1500.0, 6.0, 1.2, BiquadKind::Peaking};
    for (auto _ : state) {
        stage.set_params(same);
        benchmark::DoNotOptimize(stage.coefficients);
    }
}
BENCHMARK(BM_BiquadSetParamsUnchanged);

void BM_Svf(benchmark::State& state) {
    Svf f(sample_rate);
    // Set once ahead of the timed loop, so the figure holds the step without the cost of computing
    // coefficients. The modulated benchmark below is the opposite case.
    f.set_cutoff_q(1200.0, 2.0);
    const auto& x = test_signal();
    run_block(state, [&] {
        for (const double v : x) {
            benchmark::DoNotOptimize(f.step(v));
        }
    });
}
BENCHMARK(BM_Svf);

void BM_Svf32(benchmark::State& state) {
    Svf32 f(sample_rate);
    f.set_cutoff_resonance(1200.0f, 0.6f);
    const auto& x = test_signal_f32();
    run_block(state, [&] {
        for (const float v : x) {
            benchmark::DoNotOptimize(f.step(v));
        }
    });
}
BENCHMARK(BM_Svf32);

// Audio-rate cutoff modulation: the setter's tangent on every sample.
void BM_Svf32ModulatedCutoff(benchmark::State& state) {
    Svf32 f(sample_rate);
    const auto& x = test_signal_f32();
    run_block(state, [&] {
        // Restarting the sweep in each block gives every iteration the same cutoffs.
        float cutoff = 400.0f;
        for (const float v : x) {
            // An exponential sweep: growing by 0.1 % a sample, the cutoff takes about 2304 samples
            // to pass 4000 Hz and then drops back to 400. A block of 4800 samples therefore holds
            // two full sweeps and the start of a third.
            cutoff = cutoff > 4000.0f ? 400.0f : cutoff * 1.001f;
            f.set_cutoff_resonance(cutoff, 0.6f);
            benchmark::DoNotOptimize(f.step(v));
        }
    });
}
BENCHMARK(BM_Svf32ModulatedCutoff);

// Saturating ladder: the damped Newton solve every sample.
void BM_Ladder(benchmark::State& state) {
    Ladder ladder(sample_rate);
    // The argument is a percentage, since benchmark arguments are integers: 0 gives 0.0 and 100
    // gives 1.0.
    ladder.set_params({1200.0, 0.9, 12.0, state.range(0) / 100.0, 0.5});
    const auto& x = test_signal();
    run_block(state, [&] {
        for (const double v : x) {
            const LadderOutputs out = ladder.process(v);
            // The slope response is computed from the ladder's outputs inside the loop, so its
            // cost is part of the figure.
            benchmark::DoNotOptimize(ladder::slope_response(out, ladder::SlopeMode::LowPass, 15.0));
        }
    });
}
BENCHMARK(BM_Ladder)->Arg(0)->Arg(100)->ArgName("saturation_percent");

void BM_Ladder32(benchmark::State& state) {
    Ladder32 ladder(sample_rate);
    // The same settings as BM_Ladder in single precision, so that the two results can be set side
    // by side.
    ladder.set_params({1200.0f, 0.9f, 12.0f, static_cast<float>(state.range(0)) / 100.0f, 0.5f});
    const auto& x = test_signal_f32();
    run_block(state, [&] {
        for (const float v : x) {
            const LadderOutputs32 out = ladder.process(v);
            benchmark::DoNotOptimize(
                ladder::slope_response_f32(out, ladder::SlopeMode::LowPass, 15.0f));
        }
    });
}
BENCHMARK(BM_Ladder32)->Arg(0)->Arg(100)->ArgName("saturation_percent");

// All fourteen bands (28 state-variable steps) per sample.
void BM_FilterBank(benchmark::State& state) {
    // The bank runs as constructed, with no parameter calls before or during the timing.
    FilterBank bank(sample_rate);
    const auto& x = test_signal_f32();
    run_block(state, [&] {
        for (const float v : x) {
            benchmark::DoNotOptimize(bank.process(v));
        }
    });
}
BENCHMARK(BM_FilterBank);

} // namespace filter_bench
} // namespace
