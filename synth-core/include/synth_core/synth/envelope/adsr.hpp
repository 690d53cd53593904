// The attack–decay–sustain–release envelope of every pooled voice (the
// subtractive, additive, FM, sampler and piano voices) and of the modular
// ADSR nodes.
//
// Each stage is a one-pole approach, value += (aim − value) c, stepped once
// per frame:
//   attack   aims at 1.3 and is cut at exactly 1, so it reaches the top in
//            the attack time with c = 1 − e^(−ln(1.3 / 0.3) / frames) and
//            still rises steeply there (an exponential aimed at 1 itself
//            would creep towards it for ever);
//   decay    aims 0.001 below the sustain and stops the moment it reaches the
//            sustain, with c = 1 − e^(−ln((1 − s + 0.001) / 0.001) / frames):
//            the decay time is when it gets there;
//   sustain  follows the sustain level with the decay's coefficient;
//   release  aims at −0.0001 and ends at exactly 0 (idle) once at or below
//            0.0001, c = 1 − e^(−ln(1.0001 / 0.0001) / frames): from 1 it
//            takes the release time, from lower levels less.
// The arithmetic is binary32 throughout, as the voices render. The step is
// written once here and inlined into every voice's frame loop.
#pragma once

#include <cstdint>

namespace synth_core {

// The member initializers are the defaults a non-finite field takes.
struct AdsrSettings {
    float attack_ms = 5.0f;    // 0.5 to 20000
    float decay_ms = 150.0f;   // 1 to 20000
    float sustain = 0.7f;      // 0 to 1
    float release_ms = 250.0f; // 2 to 30000

    // Each field: non-finite → its default, then clamped to its range.
    [[nodiscard]] AdsrSettings sanitized() const noexcept;

    friend bool operator==(const AdsrSettings&, const AdsrSettings&) = default;
};

enum class AdsrStage : std::uint8_t {
    Idle = 0,
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4,
};

struct AdsrEnvelope {
    float sample_rate;
    AdsrSettings settings; // sanitized
    float value = 0.0f;
    float attack_coefficient;
    float decay_coefficient;
    float release_coefficient;
    AdsrStage stage = AdsrStage::Idle;

    // Idle at 0. The rate: non-finite → 48000, else at least 8000.
    // `settings` is sanitized, written back, and gives the coefficients.
    AdsrEnvelope(AdsrSettings& settings, float sample_rate) noexcept;

    // New settings (sanitized and written back) and coefficients; the value
    // and the stage stay.
    void configure(AdsrSettings& new_settings) noexcept;

    // A note-on: attack, from wherever the value is (the voice decides
    // whether it restarts from 0).
    void start() noexcept { stage = AdsrStage::Attack; }
    // A note-off: release.
    void release() noexcept { stage = AdsrStage::Release; }
    // Idle at 0.
    void clear() noexcept {
        stage = AdsrStage::Idle;
        value = 0.0f;
    }

    // One frame of the current stage (see the file comment); returns the new
    // value. The voices use it clamped to 0 … 1.
    float step() noexcept {
        switch (stage) {
        case AdsrStage::Attack:
            value += (attack_aim - value) * attack_coefficient;
            if (value >= 1.0f) {
                value = 1.0f;
                stage = AdsrStage::Decay;
            }
            break;
        case AdsrStage::Decay:
            value += ((settings.sustain - decay_undershoot) - value) * decay_coefficient;
            if (settings.sustain >= value) {
                stage = AdsrStage::Sustain;
            }
            break;
        case AdsrStage::Sustain:
            value += (settings.sustain - value) * decay_coefficient;
            break;
        case AdsrStage::Release:
            value += (release_aim - value) * release_coefficient;
            if (value <= release_floor) {
                value = 0.0f;
                stage = AdsrStage::Idle;
            }
            break;
        case AdsrStage::Idle:
            break;
        }
        return value;
    }

private:
    static constexpr float attack_aim = 1.3f;
    static constexpr float decay_undershoot = 0.001f;
    static constexpr float release_aim = -0.0001f;
    static constexpr float release_floor = 0.0001f;
};

} // namespace synth_core
