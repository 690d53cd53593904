// The parameter update of a modular instrument.
#pragma once

namespace synth_core::modular {
struct InstrumentUpdate;
} // namespace synth_core::modular

namespace synth_core {

// The update itself (modular/host/instrument_update.hpp) is named here only,
// so that the contract stays below the modular subsystem that defines it: the
// block points at an update its sender keeps alive until set_parameters
// returns, and no update (null) changes nothing. Instruments other than the
// modular host ignore the block, as they ignore every block but their own.
// The engine's command bytes do not carry the pointer (a command outlives
// its sender's update): an update sent through them arrives as none.
struct ModularInstrumentUpdate {
    const modular::InstrumentUpdate* update = nullptr;

    friend bool operator==(const ModularInstrumentUpdate&,
                           const ModularInstrumentUpdate&) = default;
};

} // namespace synth_core
