// One voice of the FM instrument: four sine operators in phase modulation,
// each with its own envelope, ratio, detune, level and velocity response;
// mono, the same sample into both planes.
//
// Per frame the operators are computed from 3 down to 0, so that every
// modulator's output of this frame is ready when a lower operator reads it
// (an operator is only modulated by higher ones):
//     y_k = sin(2π φ_k + m_k) × e_k × g_k,
//     m_k = 8 × Σ y_j over the operators j that modulate k,
//     m_3 = feedback × π / 2 × (y_3[−1] + y_3[−2])   (operator 3 on itself),
// with the phase φ_k and its increment in binary64 and the sine taken in
// binary64 (rounded to binary32), so that long notes and high ratios keep
// their pitch; e_k is the operator's envelope and g_k its level scaled by
// velocity. The output is the carriers' sum over their count times
// velocity². The voice sounds while a carrier's envelope does: a modulator
// envelope alone keeps nothing alive. A stolen or silenced voice fades by
// 60 dB over 3 ms and then resets.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/instrument/contract/fm_params.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core {

// One algorithm as eight bytes: modulators[k] has bit j set when operator j
// modulates operator k, carriers[k] is 1 for an operator that is heard.
struct FmRouting {
    std::array<std::uint8_t, 4> modulators{};
    std::array<std::uint8_t, 4> carriers{};

    friend bool operator==(const FmRouting&, const FmRouting&) = default;
};

// The routing of `algorithm`; a byte outside the six plays the first.
[[nodiscard]] FmRouting fm_routing(FmAlgorithm algorithm) noexcept;

class FmVoice {
public:
    static constexpr std::size_t operator_count = 4;
    // The constant an idle voice tunes to (note 60).
    static constexpr double reset_hz = 261.62555;

    // Idle at note 60 with the sanitized `params` at `sample_rate` (the
    // model's rate, at least 8000).
    FmVoice(const FmParams& params, float sample_rate) noexcept;

    // A fading voice, or one whose carriers are silent, starts from silence
    // (envelopes at 0, feedback history cleared, fade undone); a sounding
    // one keeps its envelope levels. note = key + cents / 100 (non-finite
    // cents → 0), velocity clamped to 0 … 1 (non-finite → 0), velocity gain
    // its square; the operators are tuned and every envelope attacks. The
    // phases run on.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    // Every envelope that is not idle releases.
    void release() noexcept;
    // Starts the 3 ms fade of a sounding voice.
    void fast_stop() noexcept;
    // Adds the voice to both planes over min(left, right) frames, until its
    // carriers fall idle or its fade ends (that frame is still written).
    void render(std::span<float> left, std::span<float> right) noexcept;
    // Silent with phases 0, note 60 at 261.62555 Hz, velocity 0, with the
    // current parameters.
    void reset() noexcept;
    // New (sanitized) parameters: the envelopes take their settings and keep
    // their levels and stages, the routing and feedback change, and the
    // operators are tuned again. A voice that was silent, or that none of
    // the new carriers keeps sounding, is silenced at once.
    void apply(const FmParams& params) noexcept;

    // A carrier's envelope is not idle.
    [[nodiscard]] bool sounding() const noexcept;
    // Sounding, and no carrier's envelope in attack, decay or sustain; or
    // fading.
    [[nodiscard]] bool released() const noexcept { return is_releasing() || fading_; }
    // Sounding, and no carrier's envelope in attack, decay or sustain.
    [[nodiscard]] bool is_releasing() const noexcept;

    [[nodiscard]] bool fading() const noexcept { return fading_; }
    [[nodiscard]] float fade_gain() const noexcept { return fade_gain_; }
    [[nodiscard]] float note() const noexcept { return note_; }
    [[nodiscard]] float velocity() const noexcept { return velocity_; }
    [[nodiscard]] const AdsrEnvelope& envelope(std::size_t k) const noexcept {
        return envelopes_[k];
    }
    [[nodiscard]] double phase(std::size_t k) const noexcept { return phases_[k]; }
    [[nodiscard]] double increment(std::size_t k) const noexcept { return increments_[k]; }
    [[nodiscard]] float operator_gain(std::size_t k) const noexcept { return operator_gains_[k]; }
    // The last two outputs of operator 3, newest first.
    [[nodiscard]] const std::array<float, 2>& feedback_history() const noexcept {
        return feedback_history_;
    }
    [[nodiscard]] const FmRouting& routing() const noexcept { return routing_; }
    [[nodiscard]] const FmParams& params() const noexcept { return params_; }

private:
    // Every envelope idle at 0, the feedback history cleared, no fade.
    void silence() noexcept;
    // The increments and gains of the four operators for the note (or, for
    // an idle voice, `base_hz` itself).
    void update_operators(double base_hz) noexcept;
    void update_operators() noexcept;

    std::array<double, operator_count> phases_{};
    std::array<double, operator_count> increments_{};
    std::array<AdsrEnvelope, operator_count> envelopes_;
    std::array<float, operator_count> operator_gains_{};
    std::array<float, 2> feedback_history_{};
    float sample_rate_;
    FmRouting routing_;
    float carrier_scale_ = 1.0f;
    float feedback_index_ = 0.0f;
    float note_ = 60.0f;
    float velocity_ = 0.0f;
    float velocity_gain_ = 0.0f;
    float fade_gain_ = 1.0f;
    float fade_coefficient_;
    FmParams params_;
    bool fading_ = false;
};

} // namespace synth_core
