// The wavetable mixture: building a template of 256 frames of 2048 samples
// (a morph from a sine to a 64-partial saw, and 16 frames of a full-band
// saw), and, on the morph, one classification and one value enclosure of a
// small box. A build iteration is a whole template; the others one call.
#include <synth_core/synth/wavetable/reconstruction/mixture/classify.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/plan.hpp>
#include <synth_core/synth/wavetable/reconstruction/mixture/reads.hpp>

#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {
namespace wavetable_mixture_bench {

namespace wt = synth_core::wavetable;

constexpr std::size_t frame_length = 2048;
// 1,536,000 lookups per second. The geometry behind the shared plan and the enclosure calls both
// take this value, so change it for both together.
constexpr double lookup_rate = 32.0 * 48000.0;

// Frame f of `count`: partials 1 … 1 + f (top - 1) / (count - 1) of a saw.
std::vector<std::vector<float>> saw_frames(std::size_t count, int top_first, int top_last) {
    constexpr double two_pi = 6.283185307179586;
    std::vector<std::vector<float>> frames(count, std::vector<float>(frame_length));
    for (std::size_t f = 0; f < count; ++f) {
        // A single frame takes `top_last`, which also avoids dividing by `count - 1` = 0.
        // Otherwise the division truncates: with 256 frames from 1 to 64, frame 128 gets 1 + 63 *
        // 128 / 255 = 32 partials and frame 255 gets all 64. The product is unsigned, so
        // `top_last` must not be below `top_first`.
        const int top =
            count == 1 ? top_last
                       : top_first + static_cast<int>((top_last - top_first) * f / (count - 1));
        for (std::size_t i = 0; i < frame_length; ++i) {
            const double x = static_cast<double>(i) / frame_length;
            double v = 0.0;
            for (int k = 1; k <= top; ++k) {
                v += std::sin(two_pi * k * x) / k;
            }
            // Partial sums of sin(kx)/k peak near 1.85, so halving them keeps every sample within
            // about ±0.93.
            frames[f][i] = static_cast<float>(0.5 * v);
        }
    }
    return frames;
}

void BM_WavetableTemplateBuild(benchmark::State& state) {
    const bool full_band = state.range(0) != 0;
    // Synthesised before the loop, so only the template build is timed. 1023 is the highest
    // partial that 2048 samples can hold as a sine: partial 1024 would be sampled at its zero
    // crossings only.
    const std::vector<std::vector<float>> frames =
        full_band ? saw_frames(lutmora_bench::smoke_or<std::size_t>(1, 16), 1023, 1023)
                  : saw_frames(lutmora_bench::smoke_or<std::size_t>(4, 256), 1, 64);
    for (auto _ : state) {
        auto t = wt::WavetableTemplate::build(frames);
        benchmark::DoNotOptimize(t);
    }
    state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_WavetableTemplateBuild)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("full_band")
    ->Unit(benchmark::kMillisecond);

// Built on the first call and then shared by both benchmarks below, which fetch it before their
// loops to keep the build out of the timing.
const wt::BoundMixturePlan& morph_plan() {
    static const wt::BoundMixturePlan plan = [] {
        auto t = wt::WavetableTemplate::build(
            saw_frames(lutmora_bench::smoke_or<std::size_t>(4, 256), 1, 64));
        auto geometry = wt::MixtureGeometry::prepare(*t, lookup_rate);
        return std::move(*wt::MixturePlan::bind_rate(*geometry, std::nullopt));
    }();
    return plan;
}

void BM_WavetableClassifyComponents(benchmark::State& state) {
    const wt::BoundMixturePlan& plan = morph_plan();
    double position = 0.0;
    double frequency = 100.0;
    for (auto _ : state) {
        // The position climbs to 81 * 0.0123 = 0.9963 before it restarts at 0, so the upper edge
        // of the box, 1e-4 higher, stays below 1. The frequency takes 533 steps of 1% to pass
        // 20000, so the two sweeps drift against each other and the inputs keep varying.
        position = position >= 0.99 ? 0.0 : position + 0.0123;
        frequency = frequency >= 20000.0 ? 100.0 : frequency * 1.01;
        benchmark::DoNotOptimize(wt::WavetableClassify::components(
            plan, false, wt::FrequencyMode::Interval, {position, position + 1e-4},
            {frequency, frequency * 1.0001}, {frequency, frequency * 1.0002}, 0.0, 0.0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WavetableClassifyComponents);

void BM_WavetableMixtureEnclosure(benchmark::State& state) {
    const wt::BoundMixturePlan& plan = morph_plan();
    double phase = 0.0;
    double position = 0.0;
    for (auto _ : state) {
        // The phase restarts only after reaching 1, so its last value is 27 * 0.0371 = 1.0017 and
        // that box lies wholly above 1.
        phase = phase >= 1.0 ? 0.0 : phase + 0.0371;
        position = position >= 0.99 ? 0.0 : position + 0.0123;
        benchmark::DoNotOptimize(
            wt::MixtureReads::enclosure(plan.wavetable(), phase, phase + 1.0 / 1024,
                                        {position, position + 1e-4}, {440.0, 441.0}, lookup_rate));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WavetableMixtureEnclosure);

} // namespace wavetable_mixture_bench
} // namespace
