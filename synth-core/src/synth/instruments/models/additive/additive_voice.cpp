// The additive voice: its partial table, notes and the frame loop.
#include <synth_core/synth/instruments/models/additive/additive_voice.hpp>

#include "synth/generation/string_laws.hpp"

#include <base_core/turn.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

// Builds a note from a bank of sine partials that share one envelope. A table of amplitudes, phase
// steps and decay factors is worked out from the current note and parameters, and the frame loop
// reads it without recalculating. Whatever changes the note or the parameters therefore has to
// rebuild the table afterwards. Each partial also has its own decaying gain, which a note-on sets
// back to 1.
constexpr float partial_floor = 1e-9f;
constexpr float normalising_floor = 1.1920929e-7f; // 2^−23
constexpr float highest_partial_fraction = 0.45f;

AdsrEnvelope additive_envelope(AdsrSettings settings, float rate) noexcept {
    return AdsrEnvelope(settings, rate);
}

} // namespace

AdditiveVoice::AdditiveVoice(const AdditiveParams& params, float sample_rate) noexcept
    : envelope_(additive_envelope(params.envelope, sample_rate)), params_(params),
      sample_rate_(sample_rate), fade_coefficient_(generation::fade_coefficient(sample_rate)) {
    envelope_.configure(params_.envelope);
    partial_envelopes_.fill(1.0f);
    decay_factors_.fill(1.0f);
    update_partials();
}

// Fills the table for note_ and params_. Phases and the partials' running gains are left alone, so
// it can be called in the middle of a note.
void AdditiveVoice::update_partials() noexcept {
    const float f0 = generation::pitch_frequency(note_);
    const AdditiveParams& p = params_;
    active_partials_ = std::min<std::size_t>(p.partial_count, partials);
    const float limit = highest_partial_fraction * sample_rate_;
    float sum = 0.0f;
    for (std::size_t i = 0; i < partials; ++i) {
        const auto n = static_cast<float>(i + 1);
        if (i >= active_partials_) {
            amplitudes_[i] = 0.0f;
            increments_[i] = 0.0f;
            decay_factors_[i] = 1.0f;
            continue;
        }
        // This is a factor per frame. The first partial gets 1 and does not decay here; with a
        // tilt of 1 the second falls to exp(-3), about 0.05, in one second, and higher ones fall
        // faster.
        decay_factors_[i] = std::exp(-3.0f * p.decay_tilt * (n - 1.0f) / sample_rate_);
        // Inharmonicity stretches the upper partials. With 0.001 the tenth is raised by sqrt(1.1),
        // about 1.049.
        const float frequency = f0 * n * std::sqrt(1.0f + p.inharmonicity * n * n);
        // Partials at or above 0.45 of the rate, 21600 Hz at 48000, are muted to keep them below
        // half the rate, where they would alias.
        if (frequency >= limit) {
            amplitudes_[i] = 0.0f;
            increments_[i] = 0.0f;
            continue;
        }
        const bool even = (i + 1) % 2 == 0;
        // A balance of 1 gives even partials 2 and odd ones 0.5; a balance of -1 removes the even
        // ones and leaves the odd ones at 1.
        const float balance =
            even ? 1.0f + p.odd_even_balance : 1.0f - 0.5f * std::max(p.odd_even_balance, 0.0f);
        // A slope of -6 dB per octave gives the second partial about 0.5 and the fourth about 0.25
        // before balance and scaling.
        amplitudes_[i] = balance * std::pow(10.0f, std::log2(n) * p.slope_db_per_octave / 20.0f);
        increments_[i] = frequency / sample_rate_;
        sum += amplitudes_[i];
    }
    // Scales the amplitudes to add up to 1, so loudness does not grow with the number of partials.
    // The test avoids dividing by zero when every partial is muted.
    if (sum > normalising_floor) {
        for (float& amplitude : amplitudes_) {
            amplitude /= sum;
        }
    }
}

void AdditiveVoice::apply(const AdditiveParams& params) noexcept {
    params_ = params;
    envelope_.configure(params_.envelope);
    update_partials();
}

void AdditiveVoice::silence() noexcept {
    envelope_.clear();
    fading_ = false;
    fade_gain_ = 1.0f;
}

void AdditiveVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    // A voice cut during a fade starts from silence. Otherwise the phases run on from where they
    // were, which avoids a jump in the waveform.
    if (fading_) {
        silence();
    }
    note_ = static_cast<float>(key) + (std::isfinite(cents) ? cents : 0.0f) / 100.0f;
    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    velocity_gain_ = v * v;
    update_partials();
    partial_envelopes_.fill(1.0f);
    envelope_.start();
}

void AdditiveVoice::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t k = 0; k < frames && envelope_.stage != AdsrStage::Idle; ++k) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < active_partials_; ++i) {
            // Muted partials hold an exact zero, so this comparison is reliable.
            if (amplitudes_[i] == 0.0f) {
                continue;
            }
            const float s = std::sin(base_core::two_pi_f * phases_[i]);
            phases_[i] += increments_[i];
            // Phases are counted in turns. Each step is below 0.45, so one subtraction is enough
            // to wrap.
            if (phases_[i] >= 1.0f) {
                phases_[i] -= 1.0f;
            }
            sum += s * amplitudes_[i] * partial_envelopes_[i];
            partial_envelopes_[i] *= decay_factors_[i];
            // Ends the decay at an exact zero before the value shrinks into subnormal numbers,
            // which can be slow to compute.
            if (partial_envelopes_[i] < partial_floor) {
                partial_envelopes_[i] = 0.0f;
            }
        }
        const float env = std::clamp(envelope_.step(), 0.0f, 1.0f);
        float y = sum * env * velocity_gain_;
        if (fading_) {
            y *= fade_gain_;
            fade_gain_ *= fade_coefficient_;
            // The sample y is already computed, so the frame that ends the fade is still written
            // out.
            if (fade_gain_ < generation::fade_floor) {
                silence();
            }
        }
        left[k] += y;
        right[k] += y;
    }
}

void AdditiveVoice::reset() noexcept {
    silence();
    phases_.fill(0.0f);
    partial_envelopes_.fill(1.0f);
    note_ = 60.0f;
    velocity_gain_ = 0.0f;
    update_partials();
}

} // namespace synth_core
