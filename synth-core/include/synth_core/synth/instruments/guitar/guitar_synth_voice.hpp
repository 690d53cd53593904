// One voice of the plucked-string guitar: a waveguide string through its own
// resonant body, with an attack ramp, a release and a 3 ms fade.
//
// Per frame: s = the string's next sample (0 once it has died away),
// x = s a² (3 − 2a) with the attack ramp a rising by 1 / (attack_ms × rate
// / 1000) a frame to 1, y = body(x, body_mix); a 20 ms mean-square meter
// follows y. While fading, y is scaled by a gain that falls by a factor of
// 0.001 over 3 ms; the voice becomes free when that gain drops below 0.001,
// or, when not fading, once the meter is below 1e−10 and the string's
// energy at most 1e−9. Every voice of an instrument derives its noise seed
// from its index, so chords of equal notes do not share one burst.
#pragma once

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/generation/guitar_body.hpp>
#include <synth_core/synth/generation/guitar_string.hpp>

#include <cstdint>
#include <span>

namespace synth_core {

class GuitarSynthVoice {
public:
    // Voice `index` of an instrument with the sanitized `config` at a
    // sanitized `sample_rate`. Allocates the string's two buffers.
    GuitarSynthVoice(std::uint32_t index, const GuitarConfig& config, float sample_rate) noexcept;

    // A fading voice is reset and starts afresh; a sounding voice struck
    // again on its own key keeps ringing (the new burst adds to it and the
    // attack ramp continues); any other starts from a cleared string. The
    // burst has amplitude v² and brightness (0.45 v + 0.65) × brightness for
    // the velocity v (non-finite → 0, clamped to 0 … 1), at
    // 440 × 2^((key + cents / 100 − 69) / 12) Hz (non-finite cents → 0),
    // which the string clamps to 20 Hz … rate / 8.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    // The string's decay becomes release_ms; the voice rings on and dies
    // away. Nothing for a free or an already released voice.
    void release() noexcept;
    // Starts the 3 ms fade.
    void fast_stop() noexcept { fading_ = true; }
    // Adds the voice's mono output to both planes while it is active.
    void render(std::span<float> left, std::span<float> right) noexcept;
    // Free and silent: string and body cleared (the noise back to its
    // seed), meter 0, fade gain 1, attack 0, every flag false.
    void reset() noexcept;
    // New tone while running: a new seed restarts the noise; damping,
    // attack and the body follow at once, the decay only while not
    // released.
    void apply_config(const GuitarConfig& config, float sample_rate) noexcept;

    [[nodiscard]] bool sounding() const noexcept { return active_; }
    [[nodiscard]] bool released() const noexcept { return released_; }
    [[nodiscard]] bool fading() const noexcept { return fading_; }
    [[nodiscard]] bool has_note() const noexcept { return has_note_; }
    [[nodiscard]] std::uint8_t key() const noexcept { return key_; }
    [[nodiscard]] std::uint32_t index() const noexcept { return index_; }
    [[nodiscard]] float fade_gain() const noexcept { return fade_gain_; }
    [[nodiscard]] float attack_step() const noexcept { return attack_step_; }
    [[nodiscard]] const GuitarString& string() const noexcept { return string_; }

private:
    void set_attack(float sample_rate) noexcept;

    GuitarString string_;
    GuitarBody body_;
    GuitarConfig config_;
    std::uint32_t index_;
    float meter_ = 0.0f;
    float meter_coefficient_;
    float attack_value_ = 0.0f;
    float attack_step_ = 1.0f;
    float fade_gain_ = 1.0f;
    float fade_coefficient_;
    bool has_note_ = false;
    std::uint8_t key_ = 0;
    bool released_ = false;
    bool active_ = false;
    bool fading_ = false;
};

} // namespace synth_core
