// Real-time factor of the 64-step export's render (the progression of
// wav_export_bench.cpp with its 1000 ms tail: 161 s of audio, on the
// export's two synthesizer threads) dry and through a master chain of a
// chorus and a plate reverb at mix 0.3, the blocks rendered and dropped.
// The counter `audio_seconds` is seconds of audio per second of wall time.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/export_scope.hpp>

#include "chord_steps.hpp"
#include "infra/audio/runtime/performance/offline_block.hpp"
#include "smoke.hpp"

#include <fx_core/graph/buses/effect_buses.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {
namespace effect_chain_render_bench {

using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using lutmora_engine::Document;

constexpr std::size_t block = 4'096;
constexpr std::size_t workers = 2;

fx_core::EffectBuses chorus_and_plate() {
    using T = fx_core::EffectKindTag;
    // The nodes form one series path: the chorus takes node 0 at gain 1.0 and the reverb takes
    // node 1 at gain 1.0, so the ids here and in those input lists must change together.
    fx_core::EffectGraphDocument graph{
        2,
        {EffectNodeDocument{0, EffectKind::of(T::Input), {}, {}},
         EffectNodeDocument{1, EffectKind::of(T::Chorus), {}, {{0, 1.0}}},
         EffectNodeDocument{
             2, EffectKind::of(T::Reverb), {{fx_core::EffectParameterKey::Mix, 0.3}}, {{1, 1.0}}}},
        2};
    return fx_core::EffectBuses{{fx_core::EffectBus{fx_core::EffectBusTarget::master(), graph}}};
}

void render_export(benchmark::State& state, const fx_core::EffectBuses& buses) {
    Document document;
    document.bpm = 96;
    document.steps = bench_shapes::steps_of(bench_shapes::six_string_shapes,
                                            lutmora_bench::smoke_or<std::size_t>(2, 64), 4);
    const lutmora_engine::ExportOptions options; // Progression, Strum, 48 kHz, 1000 ms
    const auto input = lutmora_engine::check_export_scope(document, options);
    if (!input) {
        state.SkipWithError(input.error().c_str());
        return;
    }
    // The tail is multiplied before it is divided, so a tail under a second is not lost to integer
    // division; 48000 * 1000 / 1000 adds 48,000 frames, and the full run comes to 7,728,000.
    const std::uint64_t frames =
        input->musical_frames + options.sample_rate * options.tail_ms / 1000;
    std::vector<float> left(block);
    std::vector<float> right(block);
    double audio_seconds = 0.0;
    for (auto _ : state) {
        // Built anew in every iteration so that each pass starts at frame 0 with no state left
        // from the last one; the build is therefore part of the measured time.
        auto renderer = lutmora_engine::performance::detail::OfflineBlock::build(input->performance,
                                                                                 workers, buses);
        if (!renderer) {
            state.SkipWithError(renderer.error().c_str());
            break;
        }
        for (std::uint64_t at = 0; at < frames; at += block) {
            // The last block is cut to what remains: 7,728,000 frames are 1,886 full blocks and
            // one of 2,944.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, frames - at));
            const auto rendered = lutmora_engine::performance::render_stereo(
                *renderer, input->performance, std::span(left).first(n), std::span(right).first(n));
            if (!rendered) {
                state.SkipWithError(rendered.error().c_str());
                // A `break` here would leave only the block loop and still count the failed pass
                // as rendered audio below.
                return;
            }
            benchmark::DoNotOptimize(left.data());
        }
        audio_seconds += static_cast<double>(frames) / options.sample_rate;
    }
    // `kIsRate` divides the summed seconds by the elapsed time, which `UseRealTime` on the
    // registrations makes wall time; CPU time of the main thread would miss the work of the
    // synthesizer threads.
    state.counters["audio_seconds"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

void BM_Render64StepsDry(benchmark::State& state) {
    // Empty buses take the same path as the effect run, so the difference between the two results
    // is the cost of the chain.
    render_export(state, fx_core::EffectBuses{});
}
BENCHMARK(BM_Render64StepsDry)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Render64StepsChorusPlate(benchmark::State& state) {
    render_export(state, chorus_and_plate());
}
BENCHMARK(BM_Render64StepsChorusPlate)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace effect_chain_render_bench
} // namespace
