// The field laws of the FM instrument's parameters.
#include <synth_core/synth/instrument/contract/fm_params.hpp>

#include "synth/common/field_law.hpp"

namespace synth_core {
namespace {

// Brings FM parameters into range on two levels, with one table for an operator's fields and one
// for the fields shared by the whole instrument. Sanitizing the instrument also sanitizes each
// operator, which in turn sanitizes its own envelope.
constexpr std::array<detail::FieldLaw<FmOperatorParams>, 4> operator_laws{{
    {&FmOperatorParams::ratio, 0.25f, 16.0f},
    {&FmOperatorParams::detune_cents, -100.0f, 100.0f},
    {&FmOperatorParams::level, 0.0f, 1.0f},
    {&FmOperatorParams::velocity_sensitivity, 0.0f, 1.0f},
}};

constexpr std::array<detail::FieldLaw<FmParams>, 2> global_laws{{
    {&FmParams::feedback, 0.0f, 1.0f},
    {&FmParams::level, 0.0f, 4.0f},
}};

} // namespace

FmOperatorParams FmOperatorParams::sanitized() const noexcept {
    FmOperatorParams out = detail::sanitize_fields(*this, operator_laws);
    out.envelope = envelope.sanitized();
    return out;
}

FmParams FmParams::sanitized() const noexcept {
    FmParams out = detail::sanitize_fields(*this, global_laws);
    // The global table reaches only feedback and level, so without this loop the operators would
    // keep their unchecked values.
    for (FmOperatorParams& op : out.operators) {
        op = op.sanitized();
    }
    return out;
}

} // namespace synth_core
