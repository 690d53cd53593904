// Parameters of the FM instrument.
#pragma once

namespace synth_core {

// The parameter block of the FM instrument; its fields arrive with that instrument.
struct FmParams {
    friend bool operator==(const FmParams&, const FmParams&) = default;
};

} // namespace synth_core
