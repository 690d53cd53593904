// The noise spectrum state: building either form and passing calls to it.
#include <synth_core/synth/noise/spectrum/law.hpp>

#include <base_core/invariant.hpp>

namespace synth_core {
namespace {

// Holds one of two noise filters in a variant and passes calls on to it. The form is chosen here,
// once, at construction; update, process and reset act on the held form and do not switch it, so
// its filter state lasts across settings changes. Copying a checkpoint works only between two
// objects of the same form.
std::variant<TiltShelves, RetunedNoiseBank> form_of(std::uint8_t count,
                                                    const NoiseTiltSettings& settings,
                                                    bool physical, float sample_rate) noexcept {
    if (physical) {
        return RetunedNoiseBank(count, settings, sample_rate);
    }
    return TiltShelves(count, settings, sample_rate);
}

} // namespace

NoiseSpectrumLaw::NoiseSpectrumLaw(std::uint8_t count, const NoiseTiltSettings& settings,
                                   bool physical, float sample_rate) noexcept
    : form_(form_of(count, settings, physical, sample_rate)) {}

void NoiseSpectrumLaw::update(const NoiseTiltSettings& settings) noexcept {
    if (auto* bank = std::get_if<RetunedNoiseBank>(&form_)) {
        bank->retune(settings);
        return;
    }
    // The variant has two alternatives, so when the bank is not held the shelves are, and the
    // pointer can be used without a test.
    std::get_if<TiltShelves>(&form_)->update(settings);
}

float NoiseSpectrumLaw::process(float input) noexcept {
    if (auto* bank = std::get_if<RetunedNoiseBank>(&form_)) {
        return bank->process(input);
    }
    return std::get_if<TiltShelves>(&form_)->process(input);
}

void NoiseSpectrumLaw::reset() noexcept {
    if (auto* bank = std::get_if<RetunedNoiseBank>(&form_)) {
        bank->reset();
        return;
    }
    std::get_if<TiltShelves>(&form_)->reset();
}

// The bank has its own copy operation because the target must keep its own kernel; the shelves are
// simply assigned whole.
void NoiseSpectrumLaw::copy_checkpoint(NoiseSpectrumLaw& target,
                                       const NoiseSpectrumLaw& source) noexcept {
    // This has to come first: the source is dereferenced below as the target's form, and a
    // mismatch would give a null pointer.
    LUTMORA_INVARIANT(target.form_.index() == source.form_.index(),
                      "internal error: entered unreachable code: checkpoint construction law");
    if (auto* bank = std::get_if<RetunedNoiseBank>(&target.form_)) {
        bank->copy_checkpoint_from(*std::get_if<RetunedNoiseBank>(&source.form_));
        return;
    }
    *std::get_if<TiltShelves>(&target.form_) = *std::get_if<TiltShelves>(&source.form_);
}

} // namespace synth_core
