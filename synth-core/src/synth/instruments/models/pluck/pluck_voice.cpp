// The pluck model's voice: notes, release, fade and rendering.
#include <synth_core/synth/instruments/models/pluck/pluck_voice.hpp>

#include "synth/generation/string_laws.hpp"

#include <algorithm>
#include <cmath>

namespace synth_core {

// Plays notes on a single string model with no body stage and no separate envelope. The string's
// energy decides whether the voice sounds, so a note ends when its string has decayed or a fade
// has cleared it. Release works by swapping the decay time, and released_ records which decay is
// in force. Each change of damping or decay is followed by retune_loop.
PluckVoice::PluckVoice(const PluckParams& params, float sample_rate) noexcept
    : string_(seed, sample_rate, generation::voice_lowest_hz), params_(params),
      fade_coefficient_(generation::fade_coefficient(sample_rate)) {
    string_.set_damping(generation::damping_coefficient(params_.damping));
    string_.set_decay(generation::decay_law(params_.decay_s));
    string_.retune_loop();
}

bool PluckVoice::sounding() const noexcept {
    return string_.energy() > generation::string_silence;
}

// Clearing the string takes away its energy, which is also what stops the render loop. The fade
// gain returns to 1 for the next fade.
void PluckVoice::end_fade() noexcept {
    string_.clear();
    released_ = false;
    fading_ = false;
    fade_gain_ = 1.0f;
}

void PluckVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A fading string is cleared first; one that is still ringing normally is not cleared here
    // before the new pluck.
    if (fading_) {
        end_fade();
    }
    // Replaces the release decay that an earlier note may have left behind.
    string_.set_decay(generation::decay_law(params_.decay_s));
    string_.retune_loop();
    released_ = false;
    const float offset = std::isfinite(cents) ? cents : 0.0f;
    const float frequency = generation::pitch_frequency(static_cast<float>(key) + offset / 100.0f);
    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    // Strength follows the square of velocity, so 0.5 gives 0.25. Brightness and pick position are
    // read here, so changes to them are heard from the next pluck.
    string_.excite(frequency, v * v, params_.brightness, params_.pick_position);
}

void PluckVoice::release() noexcept {
    released_ = true;
    string_.set_decay(release_seconds);
    string_.retune_loop();
}

void PluckVoice::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t k = 0; k < frames && sounding(); ++k) {
        float s = string_.render_sample();
        if (fading_) {
            s *= fade_gain_;
            fade_gain_ *= fade_coefficient_;
            // The sample was scaled before this test, so the last frame of the fade is still
            // written.
            if (fade_gain_ < generation::fade_floor) {
                end_fade();
            }
        }
        left[k] += s;
        right[k] += s;
    }
}

void PluckVoice::reset() noexcept {
    end_fade();
    string_.set_damping(generation::damping_coefficient(params_.damping));
    string_.set_decay(generation::decay_law(params_.decay_s));
    string_.retune_loop();
}

void PluckVoice::apply_params(const PluckParams& params) noexcept {
    params_ = params;
    string_.set_damping(generation::damping_coefficient(params_.damping));
    // During a release the new decay is stored but not applied, otherwise a released note would go
    // back to ringing; the next note_on picks it up.
    if (!released_) {
        string_.set_decay(generation::decay_law(params_.decay_s));
    }
    string_.retune_loop();
}

} // namespace synth_core
