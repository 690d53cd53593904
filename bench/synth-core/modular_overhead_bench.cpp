// What the modular runtime costs over a voice written by hand: the filtered
// vca patch (saw → low-pass filter → vca ← envelope → output) as modular
// voices, beside the same work written directly on the classes its nodes
// and its voice run (BlepOscillator, filter_core::Svf32, AdsrEnvelope)
// with the patch's default settings, per frame as the subtractive voice
// does: frequency and cutoff set, one saw sample, one filter step, the vca
// envelope's step, and what every patch voice adds to its graph: its own
// amplitude envelope (the voice envelope's defaults), the velocity
// sensitivity and the voice gain, each through its one-pole smoother, and
// the output's balance gains (computed once: the balance does not move).
// Both hold one key per voice from A3 upwards at velocity 0.8 and render
// 256-frame blocks at 48 kHz. The runtime's overhead is the ratio of their
// "frame_time".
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
constexpr float balance = 0.0f;
constexpr float voice_gain = 0.5f;

// A one-pole smoother at rest on `value`, with the time constant a patch
// voice gives its gain and velocity sensitivity.
class Smoothed {
public:
    explicit Smoothed(float value)
        : current_(value), target_(value),
          coefficient_(1.0f - std::exp(-1000.0f / (voice_smoothing_ms * bench_rate))) {}

    [[nodiscard]] float step() noexcept {
        current_ = current_ + (target_ - current_) * coefficient_;
        return current_;
    }

private:
    static constexpr float voice_smoothing_ms = 10.0f;
    float current_;
    float target_;
    float coefficient_;
};

class DirectVoice {
public:
    DirectVoice()
        : saw_(bench_rate), filter_(bench_rate), envelope_(settings_, bench_rate),
          amplitude_(settings_, bench_rate) {}

    void start(std::uint8_t key) noexcept {
        frequency_ = 440.0f * std::exp2((static_cast<float>(key) - 69.0f) / 12.0f);
        envelope_.start();
        amplitude_.start();
    }

    void render(std::span<float> left, std::span<float> right) noexcept {
        const float left_pan = std::sqrt(1.0f - balance);
        const float right_pan = std::sqrt(1.0f + balance);
        for (std::size_t i = 0; i < left.size(); ++i) {
            saw_.set_frequency(frequency_);
            const float raw = saw_.next_sample();
            filter_.set_cutoff_resonance(cutoff_hz, resonance);
            const float low = filter_.step(raw).low;
            const float level = std::clamp(envelope_.step(), 0.0f, 1.0f);
            const float vca = low * level;
            const float sensitivity = sensitivity_.step();
            const float velocity_gain = sensitivity * (velocity * velocity - 1.0f) + 1.0f;
            const float amplitude = std::clamp(amplitude_.step(), 0.0f, 1.0f);
            const float gain = amplitude * gain_.step() * velocity_gain;
            left[i] += vca * left_pan * gain;
            right[i] += vca * right_pan * gain;
        }
    }

private:
    synth_core::AdsrSettings settings_{};
    synth_core::BlepOscillator saw_;
    filter_core::Svf32 filter_;
    synth_core::AdsrEnvelope envelope_;
    synth_core::AdsrEnvelope amplitude_;
    Smoothed sensitivity_{1.0f};
    Smoothed gain_{voice_gain};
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
