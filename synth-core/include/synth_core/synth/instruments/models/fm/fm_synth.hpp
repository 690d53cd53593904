// The FM instrument: up to 64 pooled four-operator FM voices under one
// smoothed output gain (GainedInstrument). It keeps no pedal, so the sustain
// wrapper holds its note-offs.
#pragma once

#include <synth_core/synth/instrument/contract/fm_params.hpp>
#include <synth_core/synth/instruments/models/fm/fm_voice.hpp>
#include <synth_core/synth/instruments/models/gained_instrument.hpp>

#include <cstdint>

namespace synth_core {

class FmSynth final : public GainedInstrument<FmVoice> {
public:
    // `voices` voices (0 → 1, above 64 → 64) with `params` sanitized, at the
    // rate (non-finite → 48000, else at least 8000). The gain rests on the
    // level. Allocates every voice here and only here.
    FmSynth(std::uint64_t voices, const FmParams& params, float sample_rate) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const FmParams& params() const noexcept { return params_; }

    // Variant 3 only: the sanitized record reaches every voice (a voice
    // keeps its note only when one of the new carriers still sounds); the
    // gain glides to the new level, unless the level given was not finite.
    // Other variants are ignored.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    // The pool's bookkeeping and every voice reset; the gain at rest on the
    // level.
    void reset() noexcept override;

private:
    float sample_rate_;
    FmParams params_;
};

} // namespace synth_core
