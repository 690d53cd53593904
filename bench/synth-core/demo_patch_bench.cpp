// The demonstration patch of render-patch (a kind of each modular node
// family, one voice stepping through its sequence) on one modular track of
// the synthesis engine, 256-frame blocks at 48 kHz: reported as a
// real-time factor (seconds of audio rendered per second of CPU time),
// beside the fretboard strings' in string_render_bench.cpp.
#include "patches.hpp"
#include "render_loop.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <span>

namespace {
namespace demo_patch_bench {

using namespace synth_core;

constexpr float sample_rate = synth_core_bench::bench_rate;
// A new note every two seconds of audio, the last one released first, so
// that one voice sounds throughout.
constexpr std::size_t blocks_per_note = 2 * 48000 / synth_core_bench::render_block;

EventPayload note_event(const TrackNoteEvent& event) {
    return EventPayload(EngineCommand{EngineCommand::NoteEvent{event, 0}});
}

void DemoPatchThroughTheEngine(benchmark::State& state) {
    const auto playable = render_patch::playable(render_patch::PatchChoice::Demo);
    if (!playable) {
        state.SkipWithError(playable.error().c_str());
        return;
    }
    EngineDescription description;
    description.tracks.push_back(
        TrackDescription{InstrumentDescription::modular(playable->patch), std::nullopt, 1.0f});
    auto engine = SynthEngine::create(std::move(description), sample_rate);
    if (!engine) {
        state.SkipWithError("the engine refused the demonstration patch");
        return;
    }
    const std::uint8_t key = playable->default_key;
    std::size_t block = 0;
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        if (block % blocks_per_note == 0) {
            engine->apply_command(note_event(TrackNoteEvent::note_off(key)));
            engine->apply_command(note_event(TrackNoteEvent::note_on(key, 0.0f, 1.0f)));
        }
        const auto outcome = engine->render_block(left, right, {});
        benchmark::DoNotOptimize(outcome);
        ++block;
    });
}
BENCHMARK(DemoPatchThroughTheEngine);

} // namespace demo_patch_bench
} // namespace
