// The field laws of the pluck model's parameters.
#include <synth_core/synth/instrument/contract/pluck_params.hpp>

#include "synth/common/field_law.hpp"

namespace synth_core {
namespace {

// Limits the pluck model's parameters in one pass over this table. The decay range matches the
// clamp in decay_law, so widening it here alone gains nothing for a decay that also passes through
// that law.
constexpr std::array<detail::FieldLaw<PluckParams>, 5> pluck_params_laws{{
    {&PluckParams::decay_s, 0.05f, 20.0f},
    {&PluckParams::damping, 0.0f, 1.0f},
    {&PluckParams::brightness, 0.0f, 1.0f},
    {&PluckParams::pick_position, 0.0f, 1.0f},
    {&PluckParams::level, 0.0f, 4.0f},
}};

} // namespace

PluckParams PluckParams::sanitized() const noexcept {
    return detail::sanitize_fields(*this, pluck_params_laws);
}

} // namespace synth_core
