// Parameters of the pluck model.
#pragma once

namespace synth_core {

// The parameter block of the pluck model; its fields arrive with that instrument.
struct PluckParams {
    friend bool operator==(const PluckParams&, const PluckParams&) = default;
};

} // namespace synth_core
