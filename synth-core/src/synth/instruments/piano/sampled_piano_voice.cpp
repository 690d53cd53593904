// The sampled piano voice: notes, parameter changes and the frame.
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/piano/sampled_piano_voice.hpp>

#include <base_core/turn.hpp>

#include <synth_core/synth/voice/pool/notes.hpp>

#include <dsp_core/interpolate/catmull_rom.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

// Plays a recorded piano note by stepping a fractional position through the chosen layer's sample.
// start picks the layer from key and velocity and derives the step from pitch; next_frame reads
// both sides at the position, darkens them with a lowpass, sets width and pan, and applies
// velocity and envelope. The step is cached in increment_, so whatever changes the layer, the key,
// the note's cents or the parameters must call update_increment afterwards. The note ends with its
// envelope or with the end of the sample.
constexpr double bend_cents_reach = 9600.0;
// A note's own bend stays within an octave; the sum with key distance and tuning is bounded
// separately in update_increment.
constexpr float note_cents_reach = 1200.0f;
using base_core::two_pi_f;

// A struck string's envelope: at the top within half a millisecond, held,
// and falling by the piano's release.
AdsrEnvelope envelope_of(float release_ms, float rate) noexcept {
    AdsrSettings settings{0.5f, 1.0f, 1.0f, release_ms};
    return AdsrEnvelope(settings, rate);
}

} // namespace

SampledPianoVoice::SampledPianoVoice(std::shared_ptr<const PianoBank> bank,
                                     const PianoParams& params, float sample_rate) noexcept
    : bank_(std::move(bank)), sample_rate_(sample_rate), params_(params),
      envelope_(envelope_of(params.release_ms, sample_rate)) {
    // update_increment reads the playing layer, so the bank must exist before it runs.
    LUTMORA_INVARIANT(bank_ != nullptr, "a sampled piano voice plays a bank");
    update_increment();
}

void SampledPianoVoice::update_increment() noexcept {
    const PianoLayer& layer = playing();
    // Key 72 on a layer rooted at 60 with no tuning gives 1200 cents, so the sample is read at
    // twice its natural speed.
    const float cents = note_cents_ +
                        (static_cast<float>(key_) - static_cast<float>(layer.root_key)) * 100.0f +
                        params_.tune_cents + layer.fine_tune_cents;
    // The bounds keep the pitch ratio between 1/256 and 256; a sum that is not finite plays
    // untransposed.
    const double held = std::isfinite(cents) ? std::clamp(static_cast<double>(cents),
                                                          -bend_cents_reach, bend_cents_reach)
                                             : 0.0;
    increment_ = static_cast<double>(layer.sample->sample_rate()) /
                 static_cast<double>(sample_rate_) * std::exp2(held / 1200.0);
}

void SampledPianoVoice::apply(const PianoParams& params) noexcept {
    params_ = params;
    // These settings must match envelope_of, or a parameter change would alter the attack of later
    // notes.
    AdsrSettings settings{0.5f, 1.0f, 1.0f, params_.release_ms};
    envelope_.configure(settings);
    update_increment();
}

void SampledPianoVoice::start(std::uint8_t key, float cents, float velocity) noexcept {
    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    // Testing the square also catches velocities so small that v * v underflows to 0, which would
    // start a silent note. Such a start releases the current note instead.
    if (v * v == 0.0f) {
        if (sounding()) {
            envelope_.release();
        }
        return;
    }
    key_ = clamp_key(key);
    note_cents_ =
        std::isfinite(cents) ? std::clamp(cents, -note_cents_reach, note_cents_reach) : 0.0f;
    velocity_gain_ = v * v;
    layer_ = bank_->layer_index(key_, velocity_byte(v));
    position_ = 0.0;
    lowpass_ = {};
    // This comes after key, cents and layer are set, since the step depends on all three.
    update_increment();
    envelope_.start();
}

void SampledPianoVoice::reset() noexcept {
    envelope_.clear();
    layer_ = 0;
    position_ = 0.0;
    key_ = 60;
    lowpass_ = {};
    update_increment();
}

std::pair<float, float> SampledPianoVoice::next_frame() noexcept {
    if (!sounding()) {
        return {0.0f, 0.0f};
    }
    const PianoLayer& layer = playing();
    const SampleBuffer& sample = *layer.sample;
    // Running off the end of the sample clears the envelope, so the voice stops sounding even if
    // its key is still held.
    if (position_ >= static_cast<double>(sample.frames())) {
        envelope_.clear();
        return {0.0f, 0.0f};
    }
    // A mono layer plays its one plane on both sides.
    const auto right_plane = sample.right().empty() ? sample.left() : sample.right();
    const float l = dsp_core::catmull_rom::interpolate(sample.left(), position_);
    const float r = dsp_core::catmull_rom::interpolate(right_plane, position_);
    position_ += increment_;

    // Full velocity gives 0.28 + 0.72 = 1 times the brightness. A velocity of 0.5 has a gain of
    // 0.25, so at brightness 1 b is 0.79 and the cutoff is 18000 * 0.79 + 1200 = 15420 Hz.
    const float b = std::clamp((0.28f * velocity_gain_ + 0.72f) * params_.brightness, 0.0f, 1.0f);
    const float m = std::exp(-(18000.0f * b + 1200.0f) * two_pi_f / sample_rate_);
    lowpass_[0] += (l - lowpass_[0]) * (1.0f - m);
    lowpass_[1] += (r - lowpass_[1]) * (1.0f - m);
    // Scaling only the side part changes the width and keeps the middle: a width of 0 makes both
    // channels equal.
    const float mid = (lowpass_[0] + lowpass_[1]) / 2.0f;
    const float side = (lowpass_[0] - lowpass_[1]) / 2.0f * params_.stereo_width;

    // Key 64 sits in the centre. At width 1, key 96 gives p = 0.14, so the squared gains are 0.86
    // and 1.14; they sum to 2 wherever the lower bound of 0.1 does not act.
    const float p = (static_cast<float>(key_) - 64.0f) / 64.0f * 0.28f * params_.stereo_width;
    const float left_gain = std::sqrt(std::max(1.0f - p, 0.1f));
    const float right_gain = std::sqrt(std::max(1.0f + p, 0.1f));
    // step() moves the envelope on, so it must be called once per frame.
    const float a = velocity_gain_ * std::clamp(envelope_.step(), 0.0f, 1.0f) * layer.gain;
    return {left_gain * (mid + side) * a, right_gain * (mid - side) * a};
}

} // namespace synth_core
