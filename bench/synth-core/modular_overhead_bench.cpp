// What the modular runtime costs over a voice written by hand: the filtered
// vca patch (saw → low-pass filter → vca ← envelope → output) as modular
// voices, beside the same three stages written directly on the classes its
// nodes run (BlepOscillator, filter_core::Svf32, AdsrEnvelope) with the
// patch's default settings, per frame as the subtractive voice does:
// frequency and cutoff set, one saw sample, one filter step, one envelope
// step, the product added to both sides. Both hold one key per voice from
// A3 upwards at velocity 0.8 and render 256-frame blocks at 48 kHz.
// The runtime's overhead is the ratio of their "frame_time".
#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>
#include <synth_core/synth/oscillator/blep_oscillator.hpp>

#include <filter_core/svf.hpp>

#include "render_loop.hpp"
#include "vca_patch.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace modular_overhead_bench {
namespace {

namespace m = synth_core::modular;
using synth_core_bench::bench_rate;

constexpr float cutoff_hz = 1200.0f;
constexpr float resonance = 0.2f;
constexpr float velocity = 0.8f;
constexpr std::uint8_t lowest_key = 57;

class DirectVoice {
public:
    DirectVoice() : saw_(bench_rate), filter_(bench_rate), envelope_(settings_, bench_rate) {}

    void start(std::uint8_t key) noexcept {
        frequency_ = 440.0f * std::exp2((static_cast<float>(key) - 69.0f) / 12.0f);
        envelope_.start();
    }

    void render(std::span<float> left, std::span<float> right) noexcept {
        for (std::size_t i = 0; i < left.size(); ++i) {
            saw_.set_frequency(frequency_);
            const float raw = saw_.next_sample();
            filter_.set_cutoff_resonance(cutoff_hz, resonance);
            const float low = filter_.step(raw).low;
            const float level = std::clamp(envelope_.step(), 0.0f, 1.0f);
            const float out = low * level * velocity;
            left[i] += out;
            right[i] += out;
        }
    }

private:
    synth_core::AdsrSettings settings_{};
    synth_core::BlepOscillator saw_;
    filter_core::Svf32 filter_;
    synth_core::AdsrEnvelope envelope_;
    float frequency_ = 440.0f;
};

void FilteredPatchVoices(benchmark::State& state) {
    const auto voices = static_cast<std::size_t>(state.range(0));
    const auto patch = vca_patch::compile(vca_patch::filtered());
    if (!patch) {
        state.SkipWithError("the patch did not compile");
        return;
    }
    std::vector<m::ModularVoice> pool;
    pool.reserve(voices);
    for (std::size_t i = 0; i < voices; ++i) {
        auto voice = m::ModularVoice::standalone(patch, bench_rate);
        if (!voice) {
            state.SkipWithError("the patch did not plan");
            return;
        }
        voice->start_note(static_cast<std::uint8_t>(lowest_key + i), std::nullopt, 0.0f, velocity);
        pool.push_back(std::move(*voice));
    }
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        for (m::ModularVoice& voice : pool) {
            voice.render(left, right);
        }
    });
}
BENCHMARK(FilteredPatchVoices)->Arg(1)->Arg(64)->ArgName("voices");

void FilteredDirectVoices(benchmark::State& state) {
    const auto voices = static_cast<std::size_t>(state.range(0));
    std::vector<DirectVoice> pool(voices);
    for (std::size_t i = 0; i < voices; ++i) {
        pool[i].start(static_cast<std::uint8_t>(lowest_key + i));
    }
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        for (DirectVoice& voice : pool) {
            voice.render(left, right);
        }
    });
}
BENCHMARK(FilteredDirectVoices)->Arg(1)->Arg(64)->ArgName("voices");

} // namespace
} // namespace modular_overhead_bench
