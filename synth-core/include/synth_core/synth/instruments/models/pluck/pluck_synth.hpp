// The pluck model: up to 64 pooled bare waveguide strings under one smoothed
// level.
//
// The voices render into two scratch planes in chunks of at most 256 frames;
// the instrument adds each plane × level to its channel, stepping the 15 ms
// level smoother once per frame. With no voice sounding a render adds
// nothing and advances the level over the frames in closed form. A released
// note dies away in 0.08 s; the instrument keeps no pedal, so the sustain
// wrapper holds its note-offs.
#pragma once

#include <synth_core/synth/instrument/contract/pluck_params.hpp>
#include <synth_core/synth/instruments/models/gained_instrument.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_voice.hpp>
#include <synth_core/synth/smoothing/frame_smoother.hpp>

#include <cstdint>
#include <span>

namespace synth_core {

class PluckSynth final : public GainedInstrument<PluckVoice> {
public:
    // `voices` voices (0 → 1, above 64 → 64) with the sanitized `params`, at
    // a rate that is 48000 when not finite and otherwise at least 8000 (the
    // strings cut it to 384000 themselves). Allocates every voice's string
    // here and only here.
    PluckSynth(std::uint64_t voices, const PluckParams& params, float sample_rate) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const PluckParams& params() const noexcept { return params_; }
    [[nodiscard]] const smoothing::FrameSmoother& level() const noexcept { return gain(); }

    // Variant 4: the five fields, sanitized; the level glides to its new
    // value and every voice takes the tone. Other variants are ignored.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    // The pool's bookkeeping and every voice reset; the level at rest on its
    // configured value.
    void reset() noexcept override;

private:
    float sample_rate_;
    PluckParams params_;
};

} // namespace synth_core
