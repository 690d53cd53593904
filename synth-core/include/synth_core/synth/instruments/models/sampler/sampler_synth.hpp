// The sampler: up to 64 pooled stereo voices playing one shared sample under
// one smoothed output gain (GainedInstrument). It keeps no pedal, so the
// sustain wrapper holds its note-offs.
#pragma once

#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instrument/contract/sampler_params.hpp>
#include <synth_core/synth/instruments/models/gained_instrument.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_voice.hpp>

#include <cstdint>
#include <memory>

namespace synth_core {

class SamplerSynth final : public GainedInstrument<SamplerVoice> {
public:
    // `voices` voices (0 → 1, above 64 → 64) sharing `sample` (not null: the
    // factory refuses a sampler without one), with `params` sanitized
    // against the sample's frame count, at the rate (non-finite → 48000,
    // else at least 8000). The gain rests on the level. Allocates every
    // voice here and only here; the sample is shared, never copied.
    SamplerSynth(std::uint64_t voices, std::shared_ptr<const SampleBuffer> sample,
                 const SamplerParams& params, float sample_rate) noexcept;

    [[nodiscard]] float sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] const SamplerParams& params() const noexcept { return params_; }
    [[nodiscard]] const std::shared_ptr<const SampleBuffer>& sample() const noexcept {
        return sample_;
    }

    // Variant 6 only: the record sanitized against the held sample's frame
    // count reaches every voice; the gain glides to the new level, unless
    // the level given was not finite. Other variants are ignored.
    void set_parameters(const InstrumentParameters& parameters) noexcept override;
    // The pool's bookkeeping and every voice reset; the gain at rest on the
    // level.
    void reset() noexcept override;

private:
    float sample_rate_;
    std::shared_ptr<const SampleBuffer> sample_;
    SamplerParams params_;
};

} // namespace synth_core
