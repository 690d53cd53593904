// The pooled instruments rendering 256-frame blocks at 48 kHz with a number
// of voices sounding: the plucked-string guitar with 6, 16 and 64, the
// subtractive and additive synthesizers with 16. Reported: the time per
// block (the iteration time), the time per frame, and the voices that
// sounded on average.
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

using namespace synth_core;

constexpr float sample_rate = 48000.0f;
constexpr std::size_t block_frames = 256;
// Re-strike every second of audio so that every voice keeps sounding.
constexpr std::size_t blocks_per_strike = 188;

template <class Synth, class Tone>
void VoicesSounding(benchmark::State& state) {
    const auto voices = static_cast<std::uint64_t>(state.range(0));
    Synth synth(voices, Tone{}, sample_rate);
    std::array<float, block_frames> left{};
    std::array<float, block_frames> right{};
    std::size_t block = 0;
    std::uint64_t voice_blocks = 0;
    for (auto _ : state) {
        if (block % blocks_per_strike == 0) {
            // One distinct key per voice, from E2 upwards.
            for (std::uint64_t v = 0; v < voices; ++v) {
                synth.note_on(static_cast<std::uint8_t>(40 + v), 0.0f, 0.8f);
            }
        }
        synth.render(left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        voice_blocks += synth.active_voice_count();
        ++block;
    }
    const auto frames = static_cast<double>(state.iterations() * block_frames);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices_sounding"] =
        static_cast<double>(voice_blocks) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block_frames));
}
BENCHMARK(VoicesSounding<GuitarSynth, GuitarConfig>)
    ->Name("GuitarSynthVoicesSounding")
    ->Arg(6)
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<SubtractiveSynth, SubtractiveParams>)
    ->Name("SubtractiveSynthVoicesSounding")
    ->Arg(16);
BENCHMARK(VoicesSounding<AdditiveSynth, AdditiveParams>)
    ->Name("AdditiveSynthVoicesSounding")
    ->Arg(16);

} // namespace
