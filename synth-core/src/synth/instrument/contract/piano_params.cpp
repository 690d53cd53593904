// The field laws of the piano's parameters.
#include <synth_core/synth/instrument/contract/piano_params.hpp>

#include "synth/common/field_law.hpp"

namespace synth_core {
namespace {

// Limits the piano's parameters through one table, where each row gives a field with its lowest
// and highest value. sanitized() returns a limited copy and leaves the original alone; a level of
// 5 comes out as 4.
constexpr std::array<detail::FieldLaw<PianoParams>, 7> piano_params_laws{{
    {&PianoParams::brightness, 0.0f, 1.0f},
    {&PianoParams::hardness, 0.0f, 1.0f},
    {&PianoParams::decay, 0.0f, 1.0f},
    {&PianoParams::stereo_width, 0.0f, 1.0f},
    {&PianoParams::release_ms, 20.0f, 5000.0f},
    {&PianoParams::tune_cents, -100.0f, 100.0f},
    {&PianoParams::level, 0.0f, 4.0f},
}};

} // namespace

PianoParams PianoParams::sanitized() const noexcept {
    return detail::sanitize_fields(*this, piano_params_laws);
}

} // namespace synth_core
