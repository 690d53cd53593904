// One voice of the subtractive instrument: two band-limited oscillators and
// white noise mixed into a lowpass state-variable filter whose cutoff the
// filter envelope sweeps (with key tracking and velocity), a sine vibrato on
// both oscillators, and an amplitude envelope; mono, the same sample into
// both planes.
//
// Per frame: the vibrato LFO; both oscillators' pitches
// note + 12 × octave + (detune + vibrato) / 100; the mix
// noise × noise_level + s2 × osc2_level + s1 × osc1_level; the filter
// envelope's step, fe; the cutoff
//     cutoff_hz × 2^(2 × velocity_to_cutoff × velocity
//                    + key_tracking × (note − 60) / 12 + filter_envelope_octaves × fe)
// set on the filter every frame; one trapezoidal filter step; the amplitude
// envelope's step; y = lowpass × clamp(amp, 0, 1) × velocity². A stolen or
// silenced voice fades by 60 dB over 3 ms and then resets. The noise is
// xorshift32 (13, 17, 5) from the voice's own seed.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/instrument/contract/subtractive_params.hpp>
#include <synth_core/synth/oscillator/blep_oscillator.hpp>

#include <filter_core/svf.hpp>

#include <cstdint>
#include <span>

namespace synth_core {

// The vibrato: a sine LFO stepped once per frame.
struct SubtractiveLfo {
    float sample_rate;
    float phase = 0.0f;     // 0 ≤ phase < 1
    float increment = 0.0f; // cycles per frame
};

class SubtractiveVoice {
public:
    // Idle at note 60, with the sanitized `params` at `sample_rate` (the
    // model's rate, at least 8000); `seed` (not 0) starts the noise.
    SubtractiveVoice(const SubtractiveParams& params, std::uint32_t seed,
                     float sample_rate) noexcept;

    // A fading or idle voice starts from silence (envelopes and filter at 0,
    // fade undone); a sounding one keeps its envelope levels, so the new note
    // rises from where the old one is. note = key + cents / 100 (non-finite
    // cents → 0), velocity clamped to 0 … 1 (non-finite → 0); both envelopes
    // attack. Oscillator, LFO and noise phases run on.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    // The amplitude envelope releases, and the filter envelope unless idle.
    void release() noexcept;
    // Starts the 3 ms fade.
    void fast_stop() noexcept { fading_ = true; }
    // Adds the voice to both planes over min(left, right) frames, until it
    // falls idle (that frame is still written).
    void render(std::span<float> left, std::span<float> right) noexcept;
    // Back to the constructed state with the current parameters: silent,
    // phases 0, triangles at −1, the noise at its seed.
    void reset() noexcept;
    // New (sanitized) parameters while running: the envelopes keep their
    // levels and stages; an oscillator turned into a triangle starts its
    // integrator at the triangle's value at its phase, 1 − 4 |phase − 0.5|,
    // so the change adds no step.
    void apply(const SubtractiveParams& params) noexcept;

    [[nodiscard]] bool sounding() const noexcept { return amp_env_.stage != AdsrStage::Idle; }
    [[nodiscard]] bool released() const noexcept {
        return amp_env_.stage == AdsrStage::Release || fading_;
    }
    [[nodiscard]] bool fading() const noexcept { return fading_; }
    [[nodiscard]] float fade_gain() const noexcept { return fade_gain_; }
    [[nodiscard]] float note() const noexcept { return note_; }
    [[nodiscard]] float velocity() const noexcept { return velocity_; }
    [[nodiscard]] std::uint32_t seed() const noexcept { return seed_; }
    [[nodiscard]] std::uint32_t noise_state() const noexcept { return noise_state_; }
    [[nodiscard]] const AdsrEnvelope& amp_envelope() const noexcept { return amp_env_; }
    [[nodiscard]] const AdsrEnvelope& filter_envelope() const noexcept { return filter_env_; }
    [[nodiscard]] const filter_core::Svf32& filter() const noexcept { return filter_; }
    [[nodiscard]] const BlepOscillator& oscillator(int which) const noexcept {
        return which == 1 ? osc1_ : osc2_;
    }
    [[nodiscard]] const SubtractiveLfo& lfo() const noexcept { return lfo_; }
    [[nodiscard]] const SubtractiveParams& params() const noexcept { return params_; }

private:
    // Both envelopes idle at 0, the filter's integrators 0, no fade.
    void silence() noexcept;
    void set_lfo_rate() noexcept;

    AdsrEnvelope filter_env_;
    AdsrEnvelope amp_env_;
    filter_core::Svf32 filter_;
    std::uint32_t seed_;
    std::uint32_t noise_state_;
    float note_ = 60.0f;
    float velocity_ = 0.0f;
    float velocity_gain_ = 0.0f;
    float fade_gain_ = 1.0f;
    float fade_coefficient_;
    BlepOscillator osc1_;
    BlepOscillator osc2_;
    SubtractiveParams params_;
    SubtractiveLfo lfo_;
    bool fading_ = false;
};

} // namespace synth_core
