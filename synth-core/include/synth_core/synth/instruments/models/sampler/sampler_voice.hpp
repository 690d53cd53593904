// One voice of the sampler: the shared sample read at the note's pitch by
// Catmull-Rom interpolation, optionally looped, under an amplitude
// envelope; stereo, both planes read at one position (a mono sample's one
// plane into both).
//
// The read advances by
//     increment = (source rate / output rate) × 2^((note − root) / 12) × 2^(tune / 1200)
// source frames per output frame, in binary64 so that a long sample keeps
// its place. Looped, a position at or past the loop's end folds back into
// it by fmod; unlooped, the voice passes the sample's end into its release
// and plays silence until the release ends. A stolen or silenced voice
// fades by 60 dB over 3 ms and then resets.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instrument/contract/sampler_params.hpp>

#include <cstdint>
#include <memory>
#include <span>

namespace synth_core {

class SamplerVoice {
public:
    // Idle at the root key, reading `sample` (not null) with the sanitized
    // `params` at `sample_rate` (the model's rate, at least 8000).
    SamplerVoice(std::shared_ptr<const SampleBuffer> sample, const SamplerParams& params,
                 float sample_rate) noexcept;

    // A fading voice starts from silence (envelope at 0, fade undone); a
    // sounding one keeps its envelope level. note = key + cents / 100
    // (non-finite cents → 0), velocity gain clamp(velocity, 0, 1)²
    // (non-finite → 0); the read restarts at frame 0 and the envelope
    // attacks.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    void release() noexcept { envelope_.release(); }
    // Starts the 3 ms fade.
    void fast_stop() noexcept { fading_ = true; }
    // Adds the voice to both planes over min(left, right) frames, until its
    // envelope falls idle or its fade ends (that frame is still written).
    void render(std::span<float> left, std::span<float> right) noexcept;
    // Silent at the root key, reading from frame 0, with the current
    // parameters.
    void reset() noexcept;
    // New (sanitized) parameters: the envelope keeps its level and stage,
    // the increment follows the current note.
    void apply(const SamplerParams& params) noexcept;

    [[nodiscard]] bool sounding() const noexcept { return envelope_.stage != AdsrStage::Idle; }
    [[nodiscard]] bool released() const noexcept {
        return envelope_.stage == AdsrStage::Release || fading_;
    }
    [[nodiscard]] bool fading() const noexcept { return fading_; }
    // The read passed the end of the unlooped sample.
    [[nodiscard]] bool ended() const noexcept { return ended_; }
    [[nodiscard]] double position() const noexcept { return position_; }
    [[nodiscard]] double increment() const noexcept { return increment_; }
    [[nodiscard]] float note() const noexcept { return note_; }
    [[nodiscard]] const AdsrEnvelope& envelope() const noexcept { return envelope_; }
    [[nodiscard]] const SamplerParams& params() const noexcept { return params_; }

private:
    void update_increment() noexcept;
    // Envelope idle at 0, the read at frame 0, no end, no fade.
    void silence() noexcept;

    double base_ratio_;
    double position_ = 0.0;
    double increment_ = 0.0;
    std::shared_ptr<const SampleBuffer> sample_;
    AdsrEnvelope envelope_;
    float note_;
    float velocity_gain_ = 0.0f;
    float fade_gain_ = 1.0f;
    float fade_coefficient_;
    SamplerParams params_;
    bool ended_ = false;
    bool fading_ = false;
};

} // namespace synth_core
