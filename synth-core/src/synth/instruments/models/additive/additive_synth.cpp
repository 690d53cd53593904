// The additive instrument: its voices, parameter changes and reset.
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>

#include "synth/instruments/models/model_rate.hpp"

namespace synth_core {

// Owns a pool of additive voices and the parameters they share. Arguments are sanitised before
// they reach a voice, and a parameter set that holds no additive part changes nothing.
AdditiveSynth::AdditiveSynth(std::uint64_t voices, const AdditiveParams& params,
                             float sample_rate) noexcept
    : GainedInstrument(make_voices(voices,
                                   [&](std::uint32_t) {
                                       // The members are not yet built while the base class makes
                                       // the voices, so the lambda works from the constructor's
                                       // arguments.
                                       return AdditiveVoice(params.sanitized(),
                                                            detail::model_sample_rate(sample_rate));
                                   }),
                       detail::model_sample_rate(sample_rate), params.sanitized().level),
      sample_rate_(detail::model_sample_rate(sample_rate)), params_(params.sanitized()) {}

void AdditiveSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const AdditiveParams* given = parameters.additive_params();
    if (given == nullptr) {
        return;
    }
    params_ = given->sanitized();
    apply_to_voices(params_, given->level);
}

void AdditiveSynth::reset() noexcept {
    reset_voices();
    // Settling puts the gain at the stored level at once, so the first note after a reset does not
    // start on a leftover ramp.
    gain_.settle(params_.level);
}

} // namespace synth_core
