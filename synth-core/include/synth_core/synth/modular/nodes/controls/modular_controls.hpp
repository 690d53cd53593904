// The per-note control record of an identified note, as the four
// performance lanes of a modular voice take it.
#pragma once

#include <synth_core/synth/modular/nodes/controls/performance_signals.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>

namespace synth_core::modular {

struct ModularControls {
    ModularControls() = delete;

    // The largest pitch offset a note carries, in semitones either way.
    static constexpr float most_pitch_offset = 120.0f;

    // Lane 0 the pitch offset (−120 to 120), lanes 1 to 3 the pressure,
    // modulation and timbre amounts (0 to 1): a value that is not finite
    // becomes 0, then each is clamped to its range.
    [[nodiscard]] static PerformanceSignals::Lanes decode(const ExpressionValues& record) noexcept;
};

} // namespace synth_core::modular
