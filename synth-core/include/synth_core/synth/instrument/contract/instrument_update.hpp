// The parameter update of a modular instrument.
#pragma once

namespace synth_core {

// Its fields arrive with the modular host; until then instruments other than the modular host
// ignore it, as they ignore every block but their own.
struct ModularInstrumentUpdate {
    friend bool operator==(const ModularInstrumentUpdate&,
                           const ModularInstrumentUpdate&) = default;
};

} // namespace synth_core
