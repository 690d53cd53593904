// The plucked-string guitar's voice: notes, release, fade and rendering.
#include <synth_core/synth/instruments/guitar/guitar_synth_voice.hpp>

#include "synth/generation/rate_law.hpp"
#include "synth/generation/string_laws.hpp"

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

using generation::decay_law;
using generation::limit;

// Plays one note on a plucked string and passes it through a resonant body. A note-on excites the
// string, release gives it a different decay time, and render shapes the string with an attack
// ramp, runs the body and meters the result. The voice frees itself through reset, either when a
// fade reaches its floor or when string and body have both gone quiet. Changes to the string's
// damping or decay are followed by retune_loop.
float attack_step_for(float attack_ms, float sample_rate) noexcept {
    // The step is one over the attack length in frames. At 48000 Hz, 5 ms is 240 frames and a step
    // of 1/240; an attack shorter than one frame gives a step of 1.
    return 1.0f / std::max(attack_ms * sample_rate * 0.001f, 1.0f);
}

} // namespace

GuitarSynthVoice::GuitarSynthVoice(std::uint32_t index, const GuitarConfig& config,
                                   float sample_rate) noexcept
    : string_(generation::spread_seed(index, config.seed), sample_rate,
              generation::voice_lowest_hz),
      body_(GuitarBody::configure(sample_rate, config.body_scale)), config_(config), index_(index),
      meter_coefficient_(generation::meter_coefficient(sample_rate)),
      attack_step_(attack_step_for(config.attack_ms, sample_rate)),
      fade_coefficient_(generation::fade_coefficient(sample_rate)) {
    string_.set_damping(generation::damping_coefficient(config_.damping));
    string_.set_decay(decay_law(config_.decay_s));
    string_.retune_loop();
}

void GuitarSynthVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A fading voice starts over completely. A repeat of the key that is still sounding plucks the
    // ringing string again and keeps the attack where it is. Any other note clears the string and
    // restarts the attack, but leaves the body ringing.
    if (fading_) {
        reset();
    } else if (!(active_ && has_note_ && key == key_)) {
        string_.clear();
        attack_value_ = 0.0f;
    }
    // An earlier release may have left the release decay on the string, so the note's own decay is
    // put back before the pluck.
    string_.set_decay(decay_law(config_.decay_s));
    string_.retune_loop();
    has_note_ = true;
    key_ = key;
    released_ = false;

    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    const float offset = std::isfinite(cents) ? cents : 0.0f;
    const float frequency = generation::pitch_frequency(static_cast<float>(key) + offset / 100.0f);
    // Harder plucks are brighter as well as louder. Velocity 0.5 with brightness 0.8 gives 0.25
    // for strength and 0.875 * 0.8 = 0.7 for brightness. At full velocity the factor is 1.1, so
    // the limit matters.
    string_.excite(frequency, v * v, limit((0.45f * v + 0.65f) * config_.brightness, 0.0f, 1.0f),
                   config_.pick_position);
    // A pluck that leaves the string at or below the silence threshold does not make the voice
    // active.
    active_ = string_.energy() > generation::string_silence;
}

void GuitarSynthVoice::release() noexcept {
    if (!active_ || released_) {
        return;
    }
    string_.set_decay(decay_law(config_.release_ms * 0.001f));
    string_.retune_loop();
    released_ = true;
}

void GuitarSynthVoice::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t k = 0; k < frames && active_; ++k) {
        const float s =
            string_.energy() > generation::string_silence ? string_.render_sample() : 0.0f;
        const float a = attack_value_;
        const float x = s * generation::smoothstep(a);
        attack_value_ = std::min(a + attack_step_, 1.0f);
        float y = body_.process(x, config_.body_mix);
        // The meter follows the body's output power before the fade gain is applied.
        meter_ += (y * y - meter_) * meter_coefficient_;
        if (fading_) {
            y *= fade_gain_;
            fade_gain_ *= fade_coefficient_;
            if (fade_gain_ < generation::fade_floor) {
                reset();
            }
        } else if (meter_ < generation::meter_silence &&
                   string_.energy() <= generation::string_silence) {
            reset();
        }
        // The frame that ends the voice is still heard.
        left[k] += y;
        right[k] += y;
    }
}

void GuitarSynthVoice::reset() noexcept {
    string_.clear();
    body_.clear();
    has_note_ = false;
    released_ = false;
    active_ = false;
    fading_ = false;
    meter_ = 0.0f;
    fade_gain_ = 1.0f;
    attack_value_ = 0.0f;
}

void GuitarSynthVoice::apply_config(const GuitarConfig& config, float sample_rate) noexcept {
    if (config.seed != config_.seed) {
        string_.set_seed(generation::spread_seed(index_, config.seed));
    }
    config_ = config;
    string_.set_damping(generation::damping_coefficient(config_.damping));
    // A released note keeps its release decay; restoring the normal one here would let it ring on.
    if (!released_) {
        string_.set_decay(decay_law(config_.decay_s));
    }
    string_.retune_loop();
    attack_step_ = attack_step_for(config_.attack_ms, sample_rate);
    body_.set_scale(config_.body_scale);
}

} // namespace synth_core
