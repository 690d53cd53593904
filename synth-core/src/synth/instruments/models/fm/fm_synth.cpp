// The FM instrument: its voices, parameter changes and reset.
#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>

#include "synth/instruments/models/model_rate.hpp"

namespace synth_core {

// Owns a pool of FM voices and the parameters they share. Voices are built from sanitised copies,
// and a parameter set with no FM part is ignored.
FmSynth::FmSynth(std::uint64_t voices, const FmParams& params, float sample_rate) noexcept
    : GainedInstrument(make_voices(voices,
                                   [&](std::uint32_t) {
                                       // The base class makes the voices before params_ and
                                       // sample_rate_ exist, hence the use of the constructor's
                                       // arguments.
                                       return FmVoice(params.sanitized(),
                                                      detail::model_sample_rate(sample_rate));
                                   }),
                       detail::model_sample_rate(sample_rate), params.sanitized().level),
      sample_rate_(detail::model_sample_rate(sample_rate)), params_(params.sanitized()) {}

void FmSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const FmParams* given = parameters.fm_params();
    if (given == nullptr) {
        return;
    }
    params_ = given->sanitized();
    apply_to_voices(params_, given->level);
}

void FmSynth::reset() noexcept {
    reset_voices();
    // Jumps to the stored level instead of gliding, so nothing of an earlier gain change is left
    // after a reset.
    gain_.settle(params_.level);
}

} // namespace synth_core
