// One voice of the pluck model: a bare waveguide string with a release and
// a 3 ms fade; no body, attack ramp or pan.
//
// The voice sounds while its string's energy is above 1e−9. Every voice
// starts from the same noise seed, so the first note played on each voice
// has the same burst; a note on a voice that still rings adds its burst to
// the vibration instead of clearing it.
#pragma once

#include <synth_core/synth/generation/guitar_string.hpp>
#include <synth_core/synth/instrument/contract/pluck_params.hpp>

#include <cstdint>
#include <span>

namespace synth_core {

class PluckVoice {
public:
    // The noise seed of every pluck voice.
    static constexpr std::uint32_t seed = 0x2F6E2B1Du;
    // The decay of a released note, whatever decay_s is.
    static constexpr float release_seconds = 0.08f;

    // A voice with the sanitized `params` at `sample_rate` (at least 8000).
    // Allocates the string's two buffers.
    PluckVoice(const PluckParams& params, float sample_rate) noexcept;

    // A fading voice is cleared first. The burst has amplitude v² for the
    // velocity v (non-finite → 0, clamped to 0 … 1) at
    // 440 × 2^((key + cents / 100 − 69) / 12) Hz (non-finite cents → 0),
    // which the string clamps to 20 Hz … rate / 8; the decay is decay_s.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    // The string's decay becomes 0.08 s.
    void release() noexcept;
    // Starts the 3 ms fade.
    void fast_stop() noexcept { fading_ = true; }
    // Adds the string's output to both planes while it sounds.
    void render(std::span<float> left, std::span<float> right) noexcept;
    // Silent with a cleared string, damping and decay from the params.
    void reset() noexcept;
    // New tone while running; the decay only while not released.
    void apply_params(const PluckParams& params) noexcept;

    [[nodiscard]] bool sounding() const noexcept;
    [[nodiscard]] bool released() const noexcept { return released_; }
    [[nodiscard]] bool fading() const noexcept { return fading_; }
    [[nodiscard]] float fade_gain() const noexcept { return fade_gain_; }
    [[nodiscard]] const PluckParams& params() const noexcept { return params_; }
    [[nodiscard]] const GuitarString& string() const noexcept { return string_; }

private:
    void end_fade() noexcept;

    GuitarString string_;
    PluckParams params_;
    float fade_gain_ = 1.0f;
    float fade_coefficient_;
    bool released_ = false;
    bool fading_ = false;
};

} // namespace synth_core
