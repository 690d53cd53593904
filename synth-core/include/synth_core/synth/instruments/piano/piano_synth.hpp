// The piano: up to 64 voice slots, all sampled from one bank or all modal,
// under one smoothed output gain, with its own key table and sustain pedal.
// It keeps the pedal itself, so the factory leaves it unwrapped: a note-off
// with the pedal down keeps the key sounding, and the pedal's release lets
// go of every key not held.
//
// With a bank repeated notes of one key overlap (the pool never hands a key
// its own sounding voice again); modal voices restrike in place.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/piano_params.hpp>
#include <synth_core/synth/instruments/piano/piano_voice.hpp>
#include <synth_core/synth/instruments/voice_planes.hpp>
#include <synth_core/synth/smoothing/frame_smoother.hpp>
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace synth_core {

class PianoSynth final : public InstrumentModel {
public:
    // `voices` slots (0 → 1, above 64 → 64), sampled from `bank` when there
    // is one (validated where it was made) or modal without, with `params`
    // sanitized, at the rate (non-finite → 48000, else at least 8000). Keys
    // up, pedal up, the gain at rest on the level. Allocates every voice
    // here and only here.
    PianoSynth(std::uint64_t voices, std::shared_ptr<const PianoBank> bank,
               const PianoParams& params, float sample_rate) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const PianoParams& params() const noexcept { return params_; }
    [[nodiscard]] const std::shared_ptr<const PianoBank>& bank() const noexcept { return bank_; }
    [[nodiscard]] const VoicePool<PianoVoice>& pool() const noexcept { return pool_; }
    [[nodiscard]] const smoothing::FrameSmoother& gain() const noexcept { return gain_; }
    [[nodiscard]] bool key_down(std::uint8_t key) const noexcept {
        return key_down_[clamp_key(key)];
    }
    [[nodiscard]] bool pedal_down() const noexcept { return pedal_; }

    // Key cut to 127; the velocity byte (round(127 × clamp(velocity, 0, 1)),
    // non-finite → 0) of 0 is the key's note-off; otherwise the key goes down
    // and the pool starts a voice.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override;
    // A key that is down comes up; with the pedal up its voices release.
    void note_off(std::uint8_t key) noexcept override;
    // The pedal; on its release every key that is up lets its voices go.
    void set_sustain(bool down) noexcept override;
    // Keys and pedal up, then every sounding voice not yet released
    // releases.
    void release_all() noexcept override;
    // Keys and pedal up, then every sounding voice fades out in 3 ms.
    void silence_all() noexcept override;
    // Variant 7 only: the sanitized record reaches every voice; the gain
    // glides to the new level, unless the level given was not finite.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    void render(std::span<float> left, std::span<float> right) noexcept override;
    [[nodiscard]] bool is_silent() const noexcept override {
        return pool_.active_voice_count() == 0;
    }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override {
        return pool_.active_voice_count();
    }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept override {
        return pool_.is_key_active(clamp_key(key));
    }
    // Modal voices restrike in place; sampled notes overlap.
    [[nodiscard]] bool retriggers_in_place() const noexcept override { return !bank_; }
    // Keys and pedal up, the pool's bookkeeping and every voice reset (a
    // modal voice cleared), the gain at rest on the level.
    void reset() noexcept override;

private:
    // Every voice of `key` releases, unless the pedal is down.
    void let_go(std::uint8_t key) noexcept;

    std::shared_ptr<const PianoBank> bank_;
    float sample_rate_;
    PianoParams params_;
    VoicePool<PianoVoice> pool_;
    VoicePlanes planes_;
    smoothing::FrameSmoother gain_;
    std::array<bool, PianoBank::keys> key_down_{};
    bool pedal_ = false;
};

} // namespace synth_core
