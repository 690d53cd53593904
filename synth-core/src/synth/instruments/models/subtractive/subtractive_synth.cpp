// The subtractive instrument: its voices, parameter changes and reset.
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>

#include "synth/instruments/models/model_rate.hpp"

namespace synth_core {
namespace {

// Runs a bank of subtractive voices that share one parameter set and differ in their noise seeds.
// The given rate goes through model_sample_rate first, and parameters are sanitized against the
// result before they are stored or applied, so sample_rate_ has to be set ahead of params_.
// Parameters that carry no subtractive record change nothing.
constexpr std::uint32_t seed_step = 2654435769u; // 2^32 / φ

} // namespace

// The 64-bit sum keeps the highest index from wrapping, and the cast keeps the product's low 32
// bits: index 1 gives 1013904242, which the OR makes 1013904243. An odd seed is never 0, the one
// state xorshift cannot leave.
std::uint32_t SubtractiveSynth::voice_seed(std::uint32_t index) noexcept {
    return static_cast<std::uint32_t>((std::uint64_t{index} + 1) * seed_step) | 1u;
}

SubtractiveSynth::SubtractiveSynth(std::uint64_t voices, const SubtractiveParams& params,
                                   float sample_rate) noexcept
    : GainedInstrument(make_voices(voices,
                                   [&](std::uint32_t v) {
                                       const float rate = detail::model_sample_rate(sample_rate);
                                       return SubtractiveVoice(params.sanitized(rate),
                                                               voice_seed(v), rate);
                                   }),
                       detail::model_sample_rate(sample_rate),
                       params.sanitized(detail::model_sample_rate(sample_rate)).level),
      sample_rate_(detail::model_sample_rate(sample_rate)),
      params_(params.sanitized(sample_rate_)) {}

void SubtractiveSynth::set_parameters(const InstrumentParameters& parameters) noexcept {
    const SubtractiveParams* given = parameters.subtractive_params();
    if (given == nullptr) {
        return;
    }
    params_ = given->sanitized(sample_rate_);
    apply_to_voices(params_, given->level);
}

void SubtractiveSynth::reset() noexcept {
    reset_voices();
    gain_.settle(params_.level);
}

} // namespace synth_core
