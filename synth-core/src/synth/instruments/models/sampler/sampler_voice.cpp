// The sampler voice: notes, parameter changes and the frame loop.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_voice.hpp>

#include "synth/generation/string_laws.hpp"

#include <dsp_core/interpolate/catmull_rom.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

// Plays a sample at a variable speed: a read position moves by a fractional increment each output
// frame, and the interpolated value is scaled by the envelope and the squared velocity. Notes and
// parameter changes set the increment through update_increment, which must follow any change to
// note_ or params_. The frame loop then folds the position into the loop or, at the end of an
// unlooped sample, releases the envelope. A fade can also end the voice early. Rendering adds to
// the output buffers and stops once the envelope is Idle.
constexpr double sampler_note_reach = 150.0;
// Eight octaves either way, so tuning alone scales the speed by at most 256.
constexpr double tune_reach_cents = 9600.0;

AdsrEnvelope envelope_of(SamplerParams params, float rate) noexcept {
    return AdsrEnvelope(params.envelope, rate);
}

} // namespace

// base_ratio_ starts at 0 and gets its value in the body, because the sample may be read only
// after the null check.
SamplerVoice::SamplerVoice(std::shared_ptr<const SampleBuffer> sample, const SamplerParams& params,
                           float sample_rate) noexcept
    : base_ratio_(0.0), sample_(std::move(sample)), envelope_(envelope_of(params, sample_rate)),
      note_(static_cast<float>(params.root_key)),
      fade_coefficient_(generation::fade_coefficient(sample_rate)), params_(params) {
    LUTMORA_INVARIANT(sample_ != nullptr, "a sampler voice reads a sample");
    // Source frames per output frame at the root key: a 44100 Hz sample at a 48000 Hz output gives
    // 0.91875.
    base_ratio_ = static_cast<double>(sample_->sample_rate()) / static_cast<double>(sample_rate);
    update_increment();
}

// Equal temperament around the root key: with root 60, note 72 and no tuning, a base ratio of
// 0.91875 becomes 1.8375. The clamps bound the exponents, and a non-finite tuning counts as 0.
void SamplerVoice::update_increment() noexcept {
    const double note =
        std::clamp(static_cast<double>(note_), -sampler_note_reach, sampler_note_reach);
    const double tune = std::isfinite(params_.tune_cents)
                            ? std::clamp(static_cast<double>(params_.tune_cents), -tune_reach_cents,
                                         tune_reach_cents)
                            : 0.0;
    increment_ = base_ratio_ * std::exp2((note - static_cast<double>(params_.root_key)) / 12.0) *
                 std::exp2(tune / 1200.0);
}

// Position and note stay as they are, so a sounding voice changes speed from where it is reading.
void SamplerVoice::apply(const SamplerParams& params) noexcept {
    params_ = params;
    envelope_.configure(params_.envelope);
    update_increment();
}

void SamplerVoice::silence() noexcept {
    envelope_.clear();
    position_ = 0.0;
    ended_ = false;
    fading_ = false;
    fade_gain_ = 1.0f;
}

void SamplerVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A fading voice is restarted from zero: putting the fade gain back to 1 with the old envelope
    // value kept would make the level jump.
    if (fading_) {
        envelope_.value = 0.0f;
        fading_ = false;
        fade_gain_ = 1.0f;
    }
    note_ = static_cast<float>(key) + (std::isfinite(cents) ? cents : 0.0f) / 100.0f;
    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    // Squaring makes soft notes softer still: velocity 0.5 gives a gain of 0.25.
    velocity_gain_ = v * v;
    update_increment();
    position_ = 0.0;
    ended_ = false;
    envelope_.start();
}

void SamplerVoice::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const std::span<const float> plane_left = sample_->left();
    // A mono sound (no right plane) plays its one plane on both channels.
    const std::span<const float> plane_right =
        sample_->right().empty() ? plane_left : sample_->right();
    const auto sample_frames = static_cast<double>(sample_->frames());
    const auto loop_start = static_cast<double>(params_.loop_start);
    const auto loop_end = static_cast<double>(params_.loop_end);
    // Only a sample without frames has no loop to fold into; it plays as
    // an unlooped one.
    const bool looping = params_.looping && loop_end > loop_start;
    for (std::size_t i = 0; i < frames && envelope_.stage != AdsrStage::Idle; ++i) {
        float l = 0.0f;
        float r = 0.0f;
        if (!ended_) {
            l = dsp_core::catmull_rom::interpolate(plane_left, position_);
            r = dsp_core::catmull_rom::interpolate(plane_right, position_);
            position_ += increment_;
            if (looping) {
                // The remainder handles a step longer than the loop: with a loop from 1000 to
                // 1500, position 2600 folds to 1100, where subtracting one length would leave it
                // outside.
                if (position_ >= loop_end) {
                    position_ =
                        loop_start + std::fmod(position_ - loop_start, loop_end - loop_start);
                }
            } else if (position_ >= sample_frames) {
                // ended_ stops further reads past the sample and lets this release happen once;
                // the voice then adds zeros until the envelope is Idle.
                ended_ = true;
                envelope_.release();
            }
        }
        const float a = std::clamp(envelope_.step(), 0.0f, 1.0f) * velocity_gain_;
        l *= a;
        r *= a;
        if (fading_) {
            l *= fade_gain_;
            r *= fade_gain_;
            fade_gain_ *= fade_coefficient_;
            // The fade only approaches zero, so a floor decides when the voice is finished; this
            // frame's l and r are already computed and are still added below.
            if (fade_gain_ < generation::fade_floor) {
                silence();
            }
        }
        left[i] += l;
        right[i] += r;
    }
}

void SamplerVoice::reset() noexcept {
    silence();
    note_ = static_cast<float>(params_.root_key);
    velocity_gain_ = 0.0f;
    update_increment();
}

} // namespace synth_core
