// The instruments rendering 256-frame blocks at 48 kHz with a number of
// voices sounding (instrument_kinds.hpp builds them): the plucked-string
// guitar with 6, 16 and 64, the subtractive, additive and FM synthesizers
// and the sampler with 16 and 64, the piano's modal voices with 32 and 64,
// and the modular instrument (the filtered vca patch) with 64.
// Every voice takes one distinct key from E2 upwards at velocity 0.8, struck
// again every second of audio so that every voice keeps sounding.
// Reported: the time per block (the iteration time), the time per frame,
// the voices that sounded on average, the time per voice and frame
// ("voice_frame_time") and the share of one core the instrument takes at
// 48 kHz ("core_share", CPU seconds per second of audio).
#include "instrument_kinds.hpp"
#include "render_loop.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

namespace {
namespace guitar_synth_bench {

using instrument_kinds::Kind;
using synth_core_bench::bench_rate;

constexpr std::size_t blocks_per_strike = 188;

template <Kind K>
void VoicesSounding(benchmark::State& state) {
    const auto voices = static_cast<std::uint64_t>(state.range(0));
    const synth_core::InstrumentBox synth = instrument_kinds::make(K, voices, bench_rate);
    if (!synth) {
        state.SkipWithError("the instrument was not built");
        return;
    }
    std::size_t block = 0;
    std::uint64_t voice_blocks = 0;
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        if (block % blocks_per_strike == 0) {
            for (std::uint64_t v = 0; v < voices; ++v) {
                synth->note_on(static_cast<std::uint8_t>(40 + v), 0.0f, 0.8f);
            }
        }
        synth->render(left, right);
        voice_blocks += synth->active_voice_count();
        ++block;
    });
    const double sounding =
        static_cast<double>(voice_blocks) / static_cast<double>(state.iterations());
    const double frames = static_cast<double>(state.iterations()) * synth_core_bench::render_block;
    state.counters["voices_sounding"] = sounding;
    state.counters["voice_frame_time"] = benchmark::Counter(
        frames * sounding, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share"] = benchmark::Counter(
        frames / bench_rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(VoicesSounding<Kind::Guitar>)
    ->Name("GuitarSynthVoicesSounding")
    ->Arg(6)
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<Kind::Subtractive>)
    ->Name("SubtractiveSynthVoicesSounding")
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<Kind::Additive>)->Name("AdditiveSynthVoicesSounding")->Arg(16)->Arg(64);
BENCHMARK(VoicesSounding<Kind::Fm>)->Name("FmSynthVoicesSounding")->Arg(16)->Arg(64);
BENCHMARK(VoicesSounding<Kind::Sampler>)->Name("SamplerSynthVoicesSounding")->Arg(16)->Arg(64);
BENCHMARK(VoicesSounding<Kind::Piano>)->Name("ModalPianoVoicesSounding")->Arg(32)->Arg(64);
BENCHMARK(VoicesSounding<Kind::Modular>)->Name("ModularPatchVoicesSounding")->Arg(64);

} // namespace guitar_synth_bench
} // namespace
