// The pluck model: its pool of voices, tone changes and rendering.
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>

#include "synth/instruments/models/model_rate.hpp"

namespace synth_core {

// Owns a pool of pluck voices behind one smoothed output gain. Sanitised parameters go to the
// voices immediately, while a new level is approached gradually.
PluckSynth::PluckSynth(std::uint64_t voices, const PluckParams& params, float sample_rate) noexcept
    : GainedInstrument(make_voices(voices,
                                   [&](std::uint32_t) {
                                       // Reads the constructor's arguments because the members are
                                       // built after the base class.
                                       return PluckVoice(params.sanitized(),
                                                         detail::model_sample_rate(sample_rate));
                                   }),
                       detail::model_sample_rate(sample_rate), params.sanitized().level),
      sample_rate_(detail::model_sample_rate(sample_rate)), params_(params.sanitized()) {}

void PluckSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const PluckParams* params = parameters.pluck_params();
    // Without pluck parameters nothing changes, the gain target included.
    if (params == nullptr) {
        return;
    }
    params_ = params->sanitized();
    gain_.target = params_.level;
    for (PluckVoice& voice : pool_.voices()) {
        voice.apply_params(params_);
    }
}

void PluckSynth::reset() noexcept {
    reset_voices();
    // Drops any unfinished gain glide, so playing resumes at the stored level.
    gain_.settle(params_.level);
}

} // namespace synth_core
