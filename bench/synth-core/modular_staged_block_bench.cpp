// What staged block rendering costs beside the plain render of the same
// voices: a pool of eight voices of oscillator → vca ← envelope → output
// at 48 kHz with 1, 4 or 8 held notes, rendered in 600-frame blocks
// either plainly (the voice holder's block render and the transport's
// advance) or through `StagedBlock::render_block` (a checkpoint of the
// sounding voices, one checked staged frame per voice and frame, the
// commit, in chunks of 256). "frame_time" is the time per output frame
// of the whole instrument.
#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/host/staged/staged_block.hpp>
#include <synth_core/synth/modular/nodes/resources/plan.hpp>
#include <synth_core/synth/modular/nodes/resources/prepared_resources.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice_holder.hpp>

#include "vca_patch.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

namespace modular_staged_block_bench {
namespace {

namespace m = synth_core::modular;

constexpr float bench_rate = 48000.0f;
constexpr std::size_t block_frames = 600;
constexpr std::uint32_t pool_voices = 8;

// Every voice of the instrument and of its twin from one compiled patch
// and one set of prepared resources.
[[nodiscard]] std::optional<m::VoiceBuildContext> vca_context() {
    auto shared = vca_patch::compiled();
    if (!shared) {
        return std::nullopt;
    }
    const m::StorageArguments arguments{pool_voices, shared->play_mode,
                                        m::ModularVoice::record_sizes()};
    auto plan = m::ResourcePlan::build(*shared, arguments, bench_rate);
    if (!plan) {
        return std::nullopt;
    }
    m::VoiceBuildContext context{
        shared,
        std::make_shared<const m::PreparedResources>(m::ResourcePlan::prepare(*plan, std::nullopt)),
        plan->recipe,
        bench_rate,
        {}};
    if (std::holds_alternative<m::DecimatingOutputLayout>(shared->output_layout)) {
        context.returns.kernel = m::ReturnKernelHandle(
            std::make_shared<const m::ReturnKernel>(m::ReturnKernelPlan::build()));
    }
    return context;
}

struct Instrument {
    explicit Instrument(const m::VoiceBuildContext& context)
        : voices(m::build_voice_holder(config, context)),
          staged(m::StagedStorage::build(config, context)) {}

    synth_core::CompiledVoiceConfig config{0, {}, pool_voices};
    m::ModularVoiceHolder voices;
    synth_core::TransportClock transport{};
    std::unique_ptr<m::StagedStorage> staged;
};

void report(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(block_frames);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_frames));
}

template <class Render>
void run(benchmark::State& state, Render&& render) {
    const std::optional<m::VoiceBuildContext> context = vca_context();
    if (!context) {
        state.SkipWithError("the patch did not compile or plan");
        return;
    }
    Instrument instrument(*context);
    for (std::int64_t n = 0; n < state.range(0); ++n) {
        instrument.voices.note_on(static_cast<std::uint8_t>(48 + 5 * n), 0.0f, 0.8f);
    }
    std::array<float, block_frames> left{};
    std::array<float, block_frames> right{};
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        render(instrument, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    report(state);
}

void ModularPlainRender(benchmark::State& state) {
    run(state, [](Instrument& instrument, std::span<float> left, std::span<float> right) {
        instrument.voices.render(left, right);
        instrument.transport = instrument.transport.advanced(left.size());
    });
}
BENCHMARK(ModularPlainRender)->Arg(1)->Arg(4)->Arg(8)->ArgName("notes");

void ModularStagedRenderBlock(benchmark::State& state) {
    run(state, [](Instrument& instrument, std::span<float> left, std::span<float> right) {
        const m::StagedTarget target{instrument.transport, instrument.voices, false, bench_rate};
        const m::StagedBlockOutcome outcome =
            m::StagedBlock::render_block(instrument.staged, target, left, right);
        benchmark::DoNotOptimize(outcome.frames);
    });
}
BENCHMARK(ModularStagedRenderBlock)->Arg(1)->Arg(4)->Arg(8)->ArgName("notes");

} // namespace
} // namespace modular_staged_block_bench
