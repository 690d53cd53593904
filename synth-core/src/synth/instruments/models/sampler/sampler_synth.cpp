// The sampler: its voices, parameter changes and reset.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>

#include "synth/instruments/models/model_rate.hpp"

#include <base_core/invariant.hpp>

#include <utility>

namespace synth_core {
namespace {

// Plays one shared sample through a bank of voices. The constructor hands each voice the same
// buffer, and a parameter set is sanitized against that buffer's frame count before it is stored
// or passed to the voices. Parameters that carry no sampler record change nothing. The sample must
// not be null, and that is checked ahead of the first read of its frame count.
const std::shared_ptr<const SampleBuffer>& checked(const std::shared_ptr<const SampleBuffer>& s) {
    LUTMORA_INVARIANT(s != nullptr, "a sampler is built with a sample");
    return s;
}

} // namespace

// The base is built before the members, so the voices and the level read `sample` while it still
// holds the buffer; once it is moved, params_ has to take the frame count from sample_.
SamplerSynth::SamplerSynth(std::uint64_t voices, std::shared_ptr<const SampleBuffer> sample,
                           const SamplerParams& params, float sample_rate) noexcept
    : GainedInstrument(make_voices(voices,
                                   [&](std::uint32_t) {
                                       return SamplerVoice(
                                           checked(sample),
                                           params.sanitized(checked(sample)->frames()),
                                           detail::model_sample_rate(sample_rate));
                                   }),
                       detail::model_sample_rate(sample_rate),
                       params.sanitized(checked(sample)->frames()).level),
      sample_rate_(detail::model_sample_rate(sample_rate)), sample_(std::move(sample)),
      params_(params.sanitized(sample_->frames())) {}

void SamplerSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const SamplerParams* given = parameters.sampler_params();
    if (given == nullptr) {
        return;
    }
    params_ = given->sanitized(sample_->frames());
    apply_to_voices(params_, given->level);
}

void SamplerSynth::reset() noexcept {
    reset_voices();
    gain_.settle(params_.level);
}

} // namespace synth_core
