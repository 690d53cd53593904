// Parameters of the subtractive instrument.
#pragma once

namespace synth_core {

// The parameter block of the subtractive instrument; its fields arrive with that instrument.
struct SubtractiveParams {
    friend bool operator==(const SubtractiveParams&, const SubtractiveParams&) = default;
};

} // namespace synth_core
