// Parameters of the additive instrument.
#pragma once

namespace synth_core {

// The parameter block of the additive instrument; its fields arrive with that instrument.
struct AdditiveParams {
    friend bool operator==(const AdditiveParams&, const AdditiveParams&) = default;
};

} // namespace synth_core
