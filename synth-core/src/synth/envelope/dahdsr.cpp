// The contour settings law and a cleared contour state.
#include <synth_core/synth/envelope/dahdsr.hpp>

#include "synth/common/field_law.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace synth_core {
namespace {

// Bounds the contour's settings and starts a state from bounded settings and a usable sample rate.
// Stage times may be 0 here, and curves run from -8 to 8 on either side of 0.
constexpr std::array<detail::FieldLaw<DahdsrSettings>, 9> dahdsr_laws{{
    {&DahdsrSettings::delay_ms, 0.0f, 20000.0f},
    {&DahdsrSettings::attack_ms, 0.0f, 20000.0f},
    {&DahdsrSettings::hold_ms, 0.0f, 20000.0f},
    {&DahdsrSettings::decay_ms, 0.0f, 20000.0f},
    {&DahdsrSettings::sustain, 0.0f, 1.0f},
    {&DahdsrSettings::release_ms, 0.0f, 30000.0f},
    {&DahdsrSettings::attack_curve, -8.0f, 8.0f},
    {&DahdsrSettings::decay_curve, -8.0f, 8.0f},
    {&DahdsrSettings::release_curve, -8.0f, 8.0f},
}};

} // namespace

DahdsrSettings DahdsrSettings::sanitized() const noexcept {
    return detail::sanitize_fields(*this, dahdsr_laws);
}

// The finite test is needed because clamp would let NaN through; a finite rate is limited at both
// ends.
DahdsrState::DahdsrState(const DahdsrSettings& given, double rate) noexcept
    : sample_rate(std::isfinite(rate) ? std::clamp(rate, lowest_sample_rate, highest_sample_rate)
                                      : default_sample_rate),
      settings(given.sanitized()) {}

} // namespace synth_core
