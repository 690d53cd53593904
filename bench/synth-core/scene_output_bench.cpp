// The scene document of a 1,000,000-note scene, written and digested (bytes
// per second), and one 1024-frame block of six sounding strings rendered
// through the prepared output's render source.
#include "six_strings.hpp"
#include "smoke.hpp"

#include <synth_core/synth/output/engine/renderer.hpp>
#include <synth_core/synth/output/prepared_output.hpp>
#include <synth_core/synth/scene/scene_document.hpp>
#include <synth_core/synth/source_program/controller.hpp>

#include <benchmark/benchmark.h>

#include <vector>

namespace {
namespace scene_output_bench {

using namespace synth_core;

// Measures two separate costs: encoding and digesting a large scene document, and rendering audio
// blocks from a live engine. Both start from an EngineDescription with one guitar track per open
// string, but the first never builds an engine and the second never encodes a document. The
// descriptions are moved into the calls that consume them, so the encode benchmark needs a fresh
// copy for each iteration, while the render benchmark builds its source once and keeps calling it.
EngineDescription million_notes() {
    EngineDescription description;
    for (std::size_t i = 0; i < synth_bench::open_notes.size(); ++i) {
        GuitarConfig config;
        config.open_note = synth_bench::open_notes[i];
        config.string_index = static_cast<std::uint8_t>(i);
        // A million notes over six tracks; a thousand in a smoke run.
        const std::size_t total = lutmora_bench::smoke_or<std::size_t>(1000, 1000000);
        // The first track takes the remainder of the division so that six tracks add up exactly:
        // 1,000,000 / 6 gives 166,666 for five tracks and 166,670 for the first. A smoke run gives
        // 166 and 170.
        const std::size_t count = i == 0 ? total - 5 * (total / 6) : total / 6;
        std::vector<SceneNote> notes;
        notes.reserve(count);
        for (std::size_t n = 0; n < count; ++n) {
            // Pitches cycle through the twelve semitones from the open note upward, so
            // neighbouring notes differ.
            notes.push_back(SceneNote{n * 480, 400, 0.0f, 0.7f,
                                      static_cast<std::uint8_t>(config.open_note + n % 12)});
        }
        description.tracks.push_back(TrackDescription{InstrumentDescription::guitar_string(config),
                                                      NoteSequence(std::move(notes)), 1.0f});
    }
    return description;
}

void BM_SceneEncodeDigestMillionNotes(benchmark::State& state) {
    const EngineDescription description = million_notes();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // encode_digest consumes its description, so every iteration needs its own copy. Copying a
        // million notes is kept off the clock; only the move into the call is timed.
        state.PauseTiming();
        EngineDescription copy = description;
        state.ResumeTiming();
        auto scene = SceneDocument::encode_digest(48000, std::move(copy), {});
        bytes = scene->document->size();
        benchmark::DoNotOptimize(scene->digest);
    }
    // Each iteration encodes the same description, so the size from the last one stands for all
    // and is multiplied by the iteration count.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SceneEncodeDigestMillionNotes)->Unit(benchmark::kMillisecond);

void BM_RenderStereoBlockSixStrings(benchmark::State& state) {
    EngineDescription description;
    // Set before the engine is created, because the description is moved into it and cannot be
    // changed here afterwards.
    description.playback = PlaybackControl::play();
    for (std::size_t i = 0; i < synth_bench::open_notes.size(); ++i) {
        GuitarConfig config;
        config.open_note = synth_bench::open_notes[i];
        config.string_index = static_cast<std::uint8_t>(i);
        config.level = 0.45f;
        std::vector<SceneNote> notes;
        // Each string repeats one pitch, two semitones above its open note, 10,000 times, which
        // gives the loop a long supply of notes.
        for (std::uint64_t n = 0; n < 10000; ++n) {
            notes.push_back(SceneNote{n * 24000, 22000, 0.0f, 0.8f,
                                      static_cast<std::uint8_t>(config.open_note + 2)});
        }
        description.tracks.push_back(TrackDescription{InstrumentDescription::guitar_string(config),
                                                      NoteSequence(std::move(notes)), 1.0f});
    }
    auto engine = SynthEngine::create(std::move(description), synth_bench::sample_rate).value();
    // Ownership passes along a chain: the description into the engine, the engine into the
    // renderer, the renderer into the source. The moved-from variables must not be used again.
    output::RendererParts parts = output::OutputRenderer::create(std::move(engine), {});
    output::SynthRenderSource source(std::move(parts.renderer), nullptr,
                                     output::RenderAheadMode::Engine);
    // The length sets the block size and must match the 1024 items counted per iteration after the
    // loop.
    std::vector<float> left(1024), right(1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.render_stereo_block(left, right));
        // Makes the compiler treat memory as observed after each block, so writes to the planes
        // are not dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1024));
}
BENCHMARK(BM_RenderStereoBlockSixStrings)->Unit(benchmark::kMicrosecond);

} // namespace scene_output_bench
} // namespace
