// One voice of the additive instrument: up to 32 sine partials under one
// amplitude envelope; mono, the same sample into both planes.
//
// Partial n (1 to the partial count) of a note whose fundamental is f0 sits
// at f_n = f0 × n × √(1 + inharmonicity × n²) (a stiff string's stretch)
// with the level (1 + balance) for even n, (1 − 0.5 × max(balance, 0)) for
// odd n, times 10^(log2(n) × slope / 20); a partial at or above 0.45 × rate
// is silent, and the levels that remain are scaled to sum to 1. Each
// partial decays on its own by exp(−3 × decay_tilt × (n − 1) / rate) per
// frame, so higher partials die sooner, and stops moving below 1e−9. A
// stolen or silenced voice fades by 60 dB over 3 ms and then resets.
#pragma once

#include <synth_core/synth/envelope/adsr.hpp>
#include <synth_core/synth/instrument/contract/additive_params.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace synth_core {

class AdditiveVoice {
public:
    static constexpr std::size_t partials = AdditiveParams::most_partials;
    using PartialValues = std::array<float, partials>;

    // Idle at note 60 with the sanitized `params` at `sample_rate` (the
    // model's rate, at least 8000).
    AdditiveVoice(const AdditiveParams& params, float sample_rate) noexcept;

    // A fading voice starts from silence; a sounding one keeps its envelope
    // level. note = key + cents / 100 (non-finite cents → 0), velocity gain
    // clamp(velocity, 0, 1)² (non-finite → 0); the partials are laid out for
    // the note, every partial's own decay starts again at 1, and the envelope
    // attacks. The partials' phases run on.
    void note_on(std::uint8_t key, float cents, float velocity) noexcept;
    void release() noexcept { envelope_.release(); }
    // Starts the 3 ms fade.
    void fast_stop() noexcept { fading_ = true; }
    // Adds the voice to both planes over min(left, right) frames, until it
    // falls idle (that frame is still written).
    void render(std::span<float> left, std::span<float> right) noexcept;
    // Silent at note 60 with phases 0, with the current parameters.
    void reset() noexcept;
    // New (sanitized) parameters: the envelope keeps its level and stage,
    // the partials are laid out again.
    void apply(const AdditiveParams& params) noexcept;

    [[nodiscard]] bool sounding() const noexcept { return envelope_.stage != AdsrStage::Idle; }
    [[nodiscard]] bool released() const noexcept {
        return envelope_.stage == AdsrStage::Release || fading_;
    }
    [[nodiscard]] bool fading() const noexcept { return fading_; }
    [[nodiscard]] const AdsrEnvelope& envelope() const noexcept { return envelope_; }
    [[nodiscard]] const AdditiveParams& params() const noexcept { return params_; }
    [[nodiscard]] float note() const noexcept { return note_; }
    [[nodiscard]] std::size_t active_partials() const noexcept { return active_partials_; }
    [[nodiscard]] const PartialValues& amplitudes() const noexcept { return amplitudes_; }
    [[nodiscard]] const PartialValues& increments() const noexcept { return increments_; }
    [[nodiscard]] const PartialValues& phases() const noexcept { return phases_; }
    [[nodiscard]] const PartialValues& partial_envelopes() const noexcept {
        return partial_envelopes_;
    }
    [[nodiscard]] const PartialValues& decay_factors() const noexcept { return decay_factors_; }

private:
    // The partial table for the note and the parameters (see the file
    // comment).
    void update_partials() noexcept;
    // The envelope idle at 0 and no fade.
    void silence() noexcept;

    AdsrEnvelope envelope_;
    AdditiveParams params_;
    PartialValues phases_{};
    PartialValues increments_{};
    PartialValues amplitudes_{};
    PartialValues partial_envelopes_{};
    PartialValues decay_factors_{};
    std::size_t active_partials_ = 0;
    float sample_rate_;
    float note_ = 60.0f;
    float velocity_gain_ = 0.0f;
    float fade_gain_ = 1.0f;
    float fade_coefficient_;
    bool fading_ = false;
};

} // namespace synth_core
