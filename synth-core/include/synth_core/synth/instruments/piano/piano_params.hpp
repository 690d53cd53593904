// Parameters of the piano instrument.
#pragma once

namespace synth_core {

// The parameter block of the piano; its fields arrive with that instrument.
struct PianoParams {
    friend bool operator==(const PianoParams&, const PianoParams&) = default;
};

} // namespace synth_core
