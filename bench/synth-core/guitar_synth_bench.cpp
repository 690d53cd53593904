// The instruments rendering 256-frame blocks at 48 kHz with a number of
// voices sounding: the plucked-string guitar with 6, 16 and 64, the
// subtractive, additive and FM synthesizers and the sampler with 16 and 64,
// the piano's modal voices with 32 and 64, and the modular instrument (the
// filtered vca patch, as the factory builds it) with 64.
// Reported: the time per block (the iteration time), the time per frame,
// the voices that sounded on average, the time per voice and frame
// ("voice_frame_time") and the share of one core the instrument takes at
// 48 kHz ("core_share", CPU seconds per second of audio).
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include "render_loop.hpp"
#include "vca_patch.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace {
namespace guitar_synth_bench {

using namespace synth_core;

constexpr float sample_rate = synth_core_bench::bench_rate;
// Re-strike every second of audio so that every voice keeps sounding.
constexpr std::size_t blocks_per_strike = 188;

// Plain instruments: the kind's default tone.
template <class Synth, class Tone>
struct DefaultTone {
    static Synth make(std::uint64_t voices) { return Synth(voices, Tone{}, sample_rate); }
};

// The sampler: one second of a 220 Hz sine at 44.1 kHz, looped whole, so
// that every voice sounds until it is struck again.
struct LoopedSine {
    static SamplerSynth make(std::uint64_t voices) {
        std::vector<float> frames(44100);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i] = static_cast<float>(
                std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0));
        }
        SamplerParams tone;
        tone.root_key = 57;
        tone.looping = true;
        return SamplerSynth(voices, SampleBuffer::create(std::move(frames), {}, 44100), tone,
                            sample_rate);
    }
};

// The piano without a bank: modal voices.
struct ModalPiano {
    static PianoSynth make(std::uint64_t voices) {
        return PianoSynth(voices, nullptr, PianoParams{}, sample_rate);
    }
};

// The modular instrument through the factory, as a track would hold it.
struct FilteredPatch {
    struct Instrument {
        InstrumentBox box;
        void note_on(std::uint8_t key, float cents, float velocity) noexcept {
            box->note_on(key, cents, velocity);
        }
        void render(std::span<float> left, std::span<float> right) noexcept {
            box->render(left, right);
        }
        [[nodiscard]] std::uint64_t active_voice_count() const noexcept {
            return box->active_voice_count();
        }
    };
    static Instrument make(std::uint64_t voices) {
        auto built = InstrumentFactory::build(
            InstrumentDescription::modular(vca_patch::compile(vca_patch::filtered()), voices),
            sample_rate);
        return Instrument{built ? std::move(*built) : nullptr};
    }
    static bool built(const Instrument& instrument) { return instrument.box != nullptr; }
};

template <class Maker>
bool built(const auto& synth) {
    if constexpr (requires { Maker::built(synth); }) {
        return Maker::built(synth);
    } else {
        return true;
    }
}

template <class Maker>
void VoicesSounding(benchmark::State& state) {
    const auto voices = static_cast<std::uint64_t>(state.range(0));
    auto synth = Maker::make(voices);
    if (!built<Maker>(synth)) {
        state.SkipWithError("the instrument was not built");
        return;
    }
    std::size_t block = 0;
    std::uint64_t voice_blocks = 0;
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        if (block % blocks_per_strike == 0) {
            // One distinct key per voice, from E2 upwards.
            for (std::uint64_t v = 0; v < voices; ++v) {
                synth.note_on(static_cast<std::uint8_t>(40 + v), 0.0f, 0.8f);
            }
        }
        synth.render(left, right);
        voice_blocks += synth.active_voice_count();
        ++block;
    });
    const double sounding =
        static_cast<double>(voice_blocks) / static_cast<double>(state.iterations());
    const double frames = static_cast<double>(state.iterations()) * synth_core_bench::render_block;
    state.counters["voices_sounding"] = sounding;
    state.counters["voice_frame_time"] = benchmark::Counter(
        frames * sounding, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share"] = benchmark::Counter(
        frames / sample_rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(VoicesSounding<DefaultTone<GuitarSynth, GuitarConfig>>)
    ->Name("GuitarSynthVoicesSounding")
    ->Arg(6)
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<DefaultTone<SubtractiveSynth, SubtractiveParams>>)
    ->Name("SubtractiveSynthVoicesSounding")
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<DefaultTone<AdditiveSynth, AdditiveParams>>)
    ->Name("AdditiveSynthVoicesSounding")
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<DefaultTone<FmSynth, FmParams>>)
    ->Name("FmSynthVoicesSounding")
    ->Arg(16)
    ->Arg(64);
BENCHMARK(VoicesSounding<LoopedSine>)->Name("SamplerSynthVoicesSounding")->Arg(16)->Arg(64);
BENCHMARK(VoicesSounding<ModalPiano>)->Name("ModalPianoVoicesSounding")->Arg(32)->Arg(64);
BENCHMARK(VoicesSounding<FilteredPatch>)->Name("ModularPatchVoicesSounding")->Arg(64);

} // namespace guitar_synth_bench
} // namespace
