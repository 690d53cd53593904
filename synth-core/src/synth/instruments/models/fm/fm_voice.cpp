// The FM voice: its routings, notes, parameter changes and the frame loop.
#include <synth_core/synth/instruments/models/fm/fm_voice.hpp>

#include <base_core/turn.hpp>

#include "synth/generation/string_laws.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth_core {
namespace {

using base_core::two_pi;
// The phase deviation of a modulator at full level: 8 radians.
constexpr float modulation_index = 8.0f;
constexpr double highest_operator_fraction = 0.45; // of the rate, for any operator
// Notes are clamped to this range before the power of two is taken, which keeps the base frequency
// finite; 150 gives roughly 47 kHz.
constexpr double note_reach = 150.0;
// Eight octaves either way, a frequency factor of at most 256.
constexpr double detune_reach_cents = 9600.0;

// In algorithm order; bit j of modulators[k] is operator j modulating k.
constexpr std::array<FmRouting, 6> routings{{
    {{0b0010, 0b0100, 0b1000, 0}, {1, 0, 0, 0}}, // 3 → 2 → 1 → 0
    {{0b0110, 0, 0b1000, 0}, {1, 0, 0, 0}},      // 3 → 2; 1 and 2 → 0
    {{0b0010, 0, 0b1000, 0}, {1, 0, 1, 0}},      // 1 → 0, 3 → 2
    {{0b1110, 0, 0, 0}, {1, 0, 0, 0}},           // 1, 2 and 3 → 0
    {{0, 0, 0b1000, 0}, {1, 1, 1, 0}},           // 3 → 2; 0, 1 and 2 heard
    {{0, 0, 0, 0}, {1, 1, 1, 1}},                // four carriers
}};

std::array<AdsrEnvelope, FmVoice::operator_count> envelopes_of(FmParams params,
                                                               float rate) noexcept {
    return {AdsrEnvelope(params.operators[0].envelope, rate),
            AdsrEnvelope(params.operators[1].envelope, rate),
            AdsrEnvelope(params.operators[2].envelope, rate),
            AdsrEnvelope(params.operators[3].envelope, rate)};
}

bool holds_note(AdsrStage stage) noexcept {
    return stage == AdsrStage::Attack || stage == AdsrStage::Decay || stage == AdsrStage::Sustain;
}

} // namespace

// An algorithm value outside the table falls back to the first routing.
FmRouting fm_routing(FmAlgorithm algorithm) noexcept {
    const auto index = static_cast<std::size_t>(algorithm);
    return index < routings.size() ? routings[index] : routings[0];
}

// The envelopes need their settings and rate from the start; apply then derives routing, scales
// and phase steps, so construction and later changes share one path.
FmVoice::FmVoice(const FmParams& params, float sample_rate) noexcept
    : envelopes_(envelopes_of(params, sample_rate)), sample_rate_(sample_rate),
      fade_coefficient_(generation::fade_coefficient(sample_rate)), params_(params) {
    apply(params);
}

// Counts carriers alone. A modulator whose envelope is still running cannot be heard once the
// carriers are idle, so it does not keep the voice alive.
bool FmVoice::sounding() const noexcept {
    for (std::size_t k = 0; k < operator_count; ++k) {
        if (routing_.carriers[k] != 0 && envelopes_[k].stage != AdsrStage::Idle) {
            return true;
        }
    }
    return false;
}

// True once no carrier is in attack, decay or sustain and at least one is still running. With
// carriers 0 and 2, one in release and the other in sustain, the voice is not yet releasing.
bool FmVoice::is_releasing() const noexcept {
    for (std::size_t k = 0; k < operator_count; ++k) {
        if (routing_.carriers[k] != 0 && holds_note(envelopes_[k].stage)) {
            return false;
        }
    }
    return sounding();
}

// Clears modulators as well as carriers, and the feedback history, so the next note does not begin
// with old modulation. The phases are kept.
void FmVoice::silence() noexcept {
    for (AdsrEnvelope& envelope : envelopes_) {
        envelope.clear();
    }
    feedback_history_ = {};
    fading_ = false;
    fade_gain_ = 1.0f;
}

void FmVoice::update_operators(double base_hz) noexcept {
    const double rate = sample_rate_;
    const double highest = highest_operator_fraction * rate;
    for (std::size_t k = 0; k < operator_count; ++k) {
        const FmOperatorParams& op = params_.operators[k];
        const double detune = std::isfinite(op.detune_cents)
                                  ? std::clamp(static_cast<double>(op.detune_cents),
                                               -detune_reach_cents, detune_reach_cents)
                                  : 0.0;
        // With a base of 440 Hz, a ratio of 2 and a detune of 1200 cents, the result is 1760 Hz.
        const double f = base_hz * static_cast<double>(op.ratio) * std::exp2(detune / 1200.0);
        // The step is in turns per frame and is capped at 0.45; a frequency that overflows takes
        // the cap too.
        increments_[k] = (std::isfinite(f) ? std::min(f, highest) : highest) / rate;
        operator_gains_[k] =
            op.level * (op.velocity_sensitivity * velocity_ + 1.0f - op.velocity_sensitivity);
    }
}

void FmVoice::update_operators() noexcept {
    const double note = std::isfinite(note_)
                            ? std::clamp(static_cast<double>(note_), -note_reach, note_reach)
                            : 69.0;
    // Note 69 gives 440 Hz and note 81 gives 880 Hz.
    update_operators(440.0 * std::exp2((note - 69.0) / 12.0));
}

void FmVoice::apply(const FmParams& params) noexcept {
    // Must be read before routing_ changes, because sounding() depends on which operators are
    // carriers.
    const bool was_sounding = sounding();
    params_ = params;
    for (std::size_t k = 0; k < operator_count; ++k) {
        envelopes_[k].configure(params_.operators[k].envelope);
    }
    routing_ = fm_routing(params_.algorithm);
    const auto carriers = std::count_if(routing_.carriers.begin(), routing_.carriers.end(),
                                        [](std::uint8_t c) { return c != 0; });
    // Averages the carriers, so three of them are each scaled by 1/3. Every routing in the table
    // has at least one carrier, so the divisor is not zero.
    carrier_scale_ = 1.0f / static_cast<float>(carriers);
    feedback_index_ = params_.feedback * std::numbers::pi_v<float>;
    // The new routing may make idle operators the carriers, which leaves modulators running with
    // nothing to hear. The voice is then silenced in full, as it is when it was not sounding
    // before.
    if (!was_sounding || !sounding()) {
        silence();
    }
    update_operators();
}

// A note on a sounding voice restarts the envelopes without clearing them or the feedback first. A
// fading or silent voice is cleared, which also stops modulators that outlasted their carriers.
void FmVoice::note_on(std::uint8_t key, float cents, float velocity) noexcept {
    if (fading_ || !sounding()) {
        silence();
    }
    note_ = static_cast<float>(key) + (std::isfinite(cents) ? cents : 0.0f) / 100.0f;
    velocity_ = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    velocity_gain_ = velocity_ * velocity_;
    // Has to follow note_ and velocity_, since the phase steps and operator gains are computed
    // from them.
    update_operators();
    for (AdsrEnvelope& envelope : envelopes_) {
        envelope.start();
    }
}

void FmVoice::release() noexcept {
    for (AdsrEnvelope& envelope : envelopes_) {
        if (envelope.stage != AdsrStage::Idle) {
            envelope.release();
        }
    }
}

// Marks the voice for a short fade, which render carries out frame by frame before silencing it. A
// voice that is not sounding has nothing to fade and is not marked.
void FmVoice::fast_stop() noexcept {
    if (sounding()) {
        fading_ = true;
    }
}

void FmVoice::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < frames; ++i) {
        if (!sounding()) {
            silence();
            return;
        }
        std::array<float, operator_count> outputs{};
        // Operators run from the highest to the lowest because the routings let an operator be
        // modulated by higher ones alone. Each modulator's output for this frame is therefore
        // ready when it is read.
        for (std::size_t n = operator_count; n-- > 0;) {
            const float e = std::clamp(envelopes_[n].step(), 0.0f, 1.0f);
            float m = 0.0f;
            if (n == operator_count - 1) {
                // The last operator modulates itself with the mean of its two previous outputs. At
                // feedback 1 and a steady output of 1 that is a deviation of pi radians.
                m = feedback_index_ / 2.0f * (feedback_history_[0] + feedback_history_[1]);
            } else {
                float sum = 0.0f;
                for (std::size_t j = n + 1; j < operator_count; ++j) {
                    if ((routing_.modulators[n] >> j) & 1u) {
                        sum += outputs[j];
                    }
                }
                // A single modulator with an output of 0.5 shifts the phase by 4 radians.
                m = modulation_index * sum;
            }
            const auto wave =
                static_cast<float>(std::sin(two_pi * phases_[n] + static_cast<double>(m)));
            outputs[n] = wave * e * operator_gains_[n];
            phases_[n] += increments_[n];
            // Steps are at most 0.45 of a turn, so a single subtraction wraps the phase.
            if (phases_[n] >= 1.0) {
                phases_[n] -= 1.0;
            }
        }
        // The older value is moved first; in the other order both entries would hold the new
        // output.
        feedback_history_[1] = feedback_history_[0];
        feedback_history_[0] = outputs[operator_count - 1];
        float heard = 0.0f;
        for (std::size_t k = 0; k < operator_count; ++k) {
            if (routing_.carriers[k] != 0) {
                heard += outputs[k];
            }
        }
        float out = heard * carrier_scale_ * velocity_gain_;
        // Checked after the envelopes have stepped, so the voice is cleared in the same frame in
        // which its last carrier goes idle. That frame's sample is already in out and is still
        // added.
        bool ended = !sounding();
        if (fading_) {
            out *= fade_gain_;
            fade_gain_ *= fade_coefficient_;
            ended = ended || fade_gain_ < generation::fade_floor;
        }
        if (ended) {
            silence();
        }
        left[i] += out;
        right[i] += out;
    }
}

void FmVoice::reset() noexcept {
    silence();
    phases_ = {};
    note_ = 60.0f;
    velocity_ = 0.0f;
    velocity_gain_ = 0.0f;
    // The pitch is taken directly from reset_hz and not worked out from note_; the next apply or
    // note_on goes back to note_. Velocity is zeroed first because the operator gains are computed
    // from it here.
    update_operators(reset_hz);
}

} // namespace synth_core
