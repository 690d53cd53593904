// The decoding of an identified note's per-note controls.
#include <synth_core/synth/modular/nodes/controls/modular_controls.hpp>

#include "synth/common/field_law.hpp"

namespace synth_core::modular {

// Maps one note's expression record onto the four performance lanes in the fixed order pitch,
// pressure, modulation, timbre, with pitch ranged symmetrically around 0 by most_pitch_offset and
// the other three ranged from 0 to 1.
PerformanceSignals::Lanes ModularControls::decode(const ExpressionValues& record) noexcept {
    const auto amount = [](float value) {
        return synth_core::detail::sanitize_number(value, 0.0f, 0.0f, 1.0f);
    };
    return {synth_core::detail::sanitize_number(record.pitch, 0.0f, -most_pitch_offset,
                                                most_pitch_offset),
            amount(record.pressure), amount(record.modulation), amount(record.timbre)};
}

} // namespace synth_core::modular
