// The subtractive voice: notes, parameter changes and the frame loop.
#include <synth_core/synth/instruments/models/subtractive/subtractive_voice.hpp>

#include "synth/generation/string_laws.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace synth_core {
namespace {

// The fastest vibrato the voice runs, whatever the record says.
constexpr float fastest_lfo_hz = 40.0f;
// Takes a 24-bit integer, 0 to 16777215, into [0, 2) without rounding, since a float holds 24
// significant bits; next_noise then subtracts 1.
constexpr float noise_scale = 1.1920929e-7f; // 2^−23

AdsrEnvelope subtractive_envelope(AdsrSettings settings, float rate) noexcept {
    return AdsrEnvelope(settings, rate);
}

// One xorshift32 step (13, 17, 5); the new state's top 24 bits as a value in
// [−1, 1).
float next_noise(std::uint32_t& state) noexcept {
    // A state of 0 would stay 0 and give a constant −1, so the seed must not be 0.
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float>(x >> 8) * noise_scale - 1.0f;
}

// An oscillator's pitch this frame: note + 12 × octave + (detune + vibrato)
// / 100 (its frequency is generation::pitch_frequency of it).
float oscillator_pitch(float note, std::int8_t octave, float detune_cents,
                       float vibrato_cents) noexcept {
    return note + 12.0f * static_cast<float>(octave) + (detune_cents + vibrato_cents) / 100.0f;
}

// The last argument and value of a pure function of one binary32 value,
// kept for one block: a frame whose argument has the bits of the frame
// before takes the value again (the pitches and the cutoff's exponent hold
// still for as long as no vibrato, envelope or change moves them).
struct RepeatedValue {
    std::uint32_t argument_bits = 0;
    float value = 0.0f;
    // Needed because the initial argument_bits are also the bits of 0.0f: without it a first
    // argument of 0 would return the unset value.
    bool held = false;

    template <class Function>
    float operator()(float argument, Function&& function) noexcept {
        // Comparing bits rather than floats lets a NaN match itself, so it is not worked out again
        // each frame.
        const auto bits = std::bit_cast<std::uint32_t>(argument);
        if (!held || bits != argument_bits) {
            argument_bits = bits;
            value = function(argument);
            held = true;
        }
        return value;
    }
};

// The oscillator takes the record's shape and width; into a triangle from
// another shape, the integrator starts where the triangle is at its phase.
void shape_oscillator(BlepOscillator& osc, OscillatorShape shape, float pulse_width) noexcept {
    if (shape == OscillatorShape::Triangle && osc.shape != OscillatorShape::Triangle) {
        // The triangle is −1 at phase 0 and 1 at phase 0.5. A state left from elsewhere would put
        // an offset on the integrated wave when the shape changes in mid-note.
        osc.triangle_state = 1.0f - 4.0f * std::fabs(osc.phase - 0.5f);
    }
    osc.shape = shape;
    // The limits keep both parts of the pulse at least a twentieth of the period long; a
    // non-finite width becomes a square.
    osc.pulse_width = std::clamp(std::isfinite(pulse_width) ? pulse_width : 0.5f, 0.05f, 0.95f);
}

} // namespace

// The oscillators get shape and width, and the LFO its increment, only through apply, so a new
// voice and a changed one go through the same steps.
SubtractiveVoice::SubtractiveVoice(const SubtractiveParams& params, std::uint32_t seed,
                                   float sample_rate) noexcept
    : filter_env_(subtractive_envelope(params.filter_envelope, sample_rate)),
      amp_env_(subtractive_envelope(params.amp_envelope, sample_rate)), filter_(sample_rate),
      seed_(seed), noise_state_(seed), fade_coefficient_(generation::fade_coefficient(sample_rate)),
      osc1_(sample_rate), osc2_(sample_rate), params_(params), lfo_{sample_rate} {
    apply(params);
}

// The increment is in cycles per frame. A negative rate stops the LFO and a non-finite one runs it
// at 1 Hz.
void SubtractiveVoice::set_lfo_rate() noexcept {
    const float hz = std::isfinite(params_.lfo_rate_hz) ? params_.lfo_rate_hz : 1.0f;
    lfo_.increment = std::min(std::max(hz, 0.0f), fastest_lfo_hz) / lfo_.sample_rate;
}

// Oscillator and LFO phases, filter state and the current note are kept, so a sounding voice
// carries on with the new settings. params_ has to be stored first, as the later steps read it.
void SubtractiveVoice::apply(const SubtractiveParams& params) noexcept {
    params_ = params;
    shape_oscillator(osc1_, params_.osc1_shape, params_.osc1_pulse_width);
    shape_oscillator(osc2_, params_.osc2_shape, params_.osc2_pulse_width);
    filter_env_.configure(params_.filter_envelope);
    amp_env_.configure(params_.amp_envelope);
    set_lfo_rate();
}

// Clears what could sound on into the next note, the filter's two integrators included. Oscillator
// and LFO phases and the noise state run on; reset puts those back.
void SubtractiveVoice::silence() noexcept {
    filter_env_.clear();
    amp_env_.clear();
    filter_.ic1eq = 0.0f;
    filter_.ic2eq = 0.0f;
    fading_ = false;
    fade_gain_ = 1.0f;
}

void SubtractiveVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A voice that is sounding and not fading skips this: its envelopes and filter state are not
    // cleared, so the new note takes over without a cut to zero.
    if (fading_ || amp_env_.stage == AdsrStage::Idle) {
        silence();
    }
    note_ = static_cast<float>(key) + (std::isfinite(cents) ? cents : 0.0f) / 100.0f;
    velocity_ = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    velocity_gain_ = velocity_ * velocity_;
    filter_env_.start();
    amp_env_.start();
}

void SubtractiveVoice::release() noexcept {
    amp_env_.release();
    // The filter envelope can reach Idle before the amplitude envelope does, and is then left
    // alone.
    if (filter_env_.stage != AdsrStage::Idle) {
        filter_env_.release();
    }
}

// Each frame runs LFO, pitches, oscillators and noise, filter, then amplitude. The mono result is
// added to both channels, and frames after the voice has ended are left untouched.
void SubtractiveVoice::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const SubtractiveParams& p = params_;
    // In octaves, fixed for the block: with key tracking 1 and no velocity amount, note 72 gives 1
    // and so doubles the cutoff.
    const float cutoff_offset =
        2.0f * p.velocity_to_cutoff * velocity_ + p.key_tracking * (note_ - 60.0f) / 12.0f;
    const auto frequency_of = [](float pitch) {
        return generation::pitch_frequency(pitch);
    };
    const auto exp2_of = [](float octaves) {
        return std::exp2(octaves);
    };
    // Made anew for each block, so no value outlives it; each holds one function's last result,
    // which is why the two oscillators do not share one.
    RepeatedValue pitch1;
    RepeatedValue pitch2;
    RepeatedValue sweep;
    for (std::size_t i = 0; i < frames && amp_env_.stage != AdsrStage::Idle; ++i) {
        const float lfo = std::sin(2.0f * std::numbers::pi_v<float> * lfo_.phase);
        lfo_.phase += lfo_.increment;
        // One subtraction keeps the phase below 1 as long as the increment is below 1, which the
        // 40 Hz limit ensures at any rate above 40 Hz.
        if (lfo_.phase >= 1.0f) {
            lfo_.phase -= 1.0f;
        }
        const float vibrato = p.lfo_depth_cents * lfo;
        osc1_.set_frequency(pitch1(
            oscillator_pitch(note_, p.osc1_octave, p.osc1_detune_cents, vibrato), frequency_of));
        osc2_.set_frequency(pitch2(
            oscillator_pitch(note_, p.osc2_octave, p.osc2_detune_cents, vibrato), frequency_of));
        const float s1 = osc1_.next_sample();
        const float s2 = osc2_.next_sample();
        // Drawn even when the noise level is 0, so the sequence depends on the frames rendered and
        // not on the level.
        const float noise = next_noise(noise_state_);
        const float mix = p.noise_level * noise + p.osc2_level * s2 + p.osc1_level * s1;
        const float fe = std::clamp(filter_env_.step(), 0.0f, 1.0f);
        const float cutoff =
            p.cutoff_hz * sweep(cutoff_offset + p.filter_envelope_octaves * fe, exp2_of);
        filter_.set_cutoff_resonance(cutoff, p.resonance);
        const float low = filter_core::svf_step(filter_.a1, filter_.a2, filter_.a3, filter_.k,
                                                filter_.ic1eq, filter_.ic2eq, mix)
                              .low;
        const float amp = std::clamp(amp_env_.step(), 0.0f, 1.0f);
        float y = low * amp * velocity_gain_;
        // Read after the envelope's step, so the frame in which it reaches Idle still goes out and
        // the voice is cleared behind it.
        bool ended = amp_env_.stage == AdsrStage::Idle;
        if (fading_) {
            y *= fade_gain_;
            fade_gain_ *= fade_coefficient_;
            ended = ended || fade_gain_ < generation::fade_floor;
        }
        if (ended) {
            silence();
        }
        left[i] += y;
        right[i] += y;
    }
}

// Also rewinds what silence leaves running, so the same notes after a reset meet the same phases
// and the same noise.
void SubtractiveVoice::reset() noexcept {
    silence();
    for (BlepOscillator* osc : {&osc1_, &osc2_}) {
        osc->phase = 0.0f;
        // The triangle's value at phase 0, matching the phase set above.
        osc->triangle_state = -1.0f;
    }
    lfo_.phase = 0.0f;
    noise_state_ = seed_;
    note_ = 60.0f;
    velocity_ = 0.0f;
    velocity_gain_ = 0.0f;
}

} // namespace synth_core
