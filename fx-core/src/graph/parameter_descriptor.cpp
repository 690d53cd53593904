// Physical domains of effect parameters at a sample rate, and resolving
// requested values inside them.
#include <fx_core/graph/parameter_descriptor.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>

namespace fx_core {
namespace {

using K = EffectParameterKey;

// Peak pickers analyse a little below the cutoffs' limit.
constexpr double resonance_limit_fraction = 0.42;
constexpr double cutoff_limit_fraction = 0.45;

enum class DomainRule : std::uint8_t { Unchanged, ResonanceLimit, CutoffLimit, OneFrameMinimum };

// Keys that are not listed keep their stored domain at every rate.
DomainRule rule_of(EffectParameterKey key) noexcept {
    switch (key) {
    case K::ResonanceLowHz:
    case K::ResonanceHighHz:
        return DomainRule::ResonanceLimit;
    case K::Frequency:
    case K::DampingHz:
    case K::LowCutHz:
    case K::HighCutHz:
    case K::LowCrossoverHz:
    case K::HighCrossoverHz:
    case K::OctaveWetCutoffHz:
    case K::SideShelfHz:
        return DomainRule::CutoffLimit;
    case K::DelayMs:
        return DomainRule::OneFrameMinimum;
    default:
        return DomainRule::Unchanged;
    }
}

// Clamped, then for integer parameters rounded half away from zero
// (std::round's rule).
double resolved(const EffectParameterDescriptor& descriptor, double value) noexcept {
    const double clamped = std::clamp(value, descriptor.minimum, descriptor.maximum);
    // Clamping comes first: in an integer domain of 2 to 12, 12.6 becomes 12, while 2.5 rounds up
    // to 3.
    return descriptor.integer ? std::round(clamped) : clamped;
}

} // namespace

bool is_effect_sample_rate(float sample_rate) noexcept {
    return std::isfinite(sample_rate) && sample_rate >= minimum_effect_sample_rate &&
           sample_rate <= maximum_effect_sample_rate;
}

// Works on a copy in which the rate may replace one bound, leaving this descriptor as it was. At
// 48000 Hz a cutoff's maximum is at most 21600 and a resonance limit at most 20160; a lower stored
// maximum wins.
std::expected<EffectParameterDescriptor, EffectGraphError>
EffectParameterDescriptor::for_sample_rate(float sample_rate) const {
    if (!is_effect_sample_rate(sample_rate)) {
        return std::unexpected(EffectGraphError{EffectGraphError::SampleRate{}});
    }
    const double rate = sample_rate;
    EffectParameterDescriptor physical = *this;
    // fmin gives the limit for a NaN maximum.
    switch (rule_of(key)) {
    case DomainRule::ResonanceLimit:
        physical.maximum = std::fmin(maximum, resonance_limit_fraction * rate);
        break;
    case DomainRule::CutoffLimit:
        physical.maximum = std::fmin(maximum, cutoff_limit_fraction * rate);
        break;
    case DomainRule::OneFrameMinimum:
        // The length of one frame in milliseconds, about 0.0208 at 48000 Hz. It replaces the
        // stored minimum whatever that was.
        physical.minimum = 1000.0 / rate;
        break;
    case DomainRule::Unchanged:
        break;
    }
    // A low rate can push the maximum under the minimum. The negated comparison also rejects NaN
    // bounds, and the check must precede the clamp below, which needs ordered bounds.
    if (!std::isfinite(physical.maximum) || !(physical.maximum >= physical.minimum)) {
        return std::unexpected(EffectGraphError::invalid("invalid physical parameter range"));
    }
    physical.default_value = std::clamp(default_value, physical.minimum, physical.maximum);
    return physical;
}

std::expected<ResolvedParameter, EffectGraphError>
EffectParameterDescriptor::resolve(double value, float sample_rate) const {
    auto physical = for_sample_rate(sample_rate);
    if (!physical) {
        return std::unexpected(std::move(physical.error()));
    }
    // Tested after the rate, so a bad rate is the error reported when both are wrong. A finite
    // value outside the range is no error: the result carries it as requested, next to its clamped
    // form.
    if (!std::isfinite(value)) {
        return std::unexpected(EffectGraphError::invalid("non-finite physical effect parameter"));
    }
    return ResolvedParameter{physical->minimum, physical->maximum, value,
                             resolved(*physical, value), *physical};
}

// Uses the bounds as they stand. Limits that depend on the rate apply only when this is called on
// a descriptor returned by for_sample_rate.
std::optional<double> EffectParameterDescriptor::map_value(double value) const noexcept {
    LUTMORA_INVARIANT(minimum <= maximum, "an effect parameter domain is not empty");
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return resolved(*this, value);
}

} // namespace fx_core
