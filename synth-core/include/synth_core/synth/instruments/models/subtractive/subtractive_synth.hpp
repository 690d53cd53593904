// The subtractive instrument: up to 64 pooled subtractive voices under one
// smoothed output gain (GainedInstrument). It keeps no pedal, so the sustain
// wrapper holds its note-offs.
#pragma once

#include <synth_core/synth/instrument/contract/subtractive_params.hpp>
#include <synth_core/synth/instruments/models/gained_instrument.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_voice.hpp>

#include <cstdint>

namespace synth_core {

class SubtractiveSynth final : public GainedInstrument<SubtractiveVoice> {
public:
    // `voices` voices (0 → 1, above 64 → 64) with `params` sanitized at the
    // rate (non-finite → 48000, else at least 8000); voice v's noise seed is
    // ((v + 1) × 2654435769 mod 2^32) OR 1. The gain rests on the level.
    // Allocates every voice here and only here.
    SubtractiveSynth(std::uint64_t voices, const SubtractiveParams& params,
                     float sample_rate) noexcept;

    // The noise seed of voice `index`.
    [[nodiscard]] static std::uint32_t voice_seed(std::uint32_t index) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const SubtractiveParams& params() const noexcept { return params_; }

    // Variant 1 only: the record sanitized at the instrument's rate reaches
    // every voice; the gain glides to the new level, unless the level given
    // was not finite, which keeps the gain's target. Other variants are
    // ignored.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    // The pool's bookkeeping and every voice reset; the gain at rest on the
    // level.
    void reset() noexcept override;

private:
    float sample_rate_;
    SubtractiveParams params_;
};

} // namespace synth_core
