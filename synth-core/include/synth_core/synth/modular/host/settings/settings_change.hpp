// A change of a modular instrument's settings as a mapping continuation
// carries it: the settings the edit was made from and those it leads to.
// The install rebases it onto the settings the instrument has by then.
#pragma once

#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>

namespace synth_core::modular {

struct SettingsChange {
    InstrumentSettings from{};
    InstrumentSettings to{};

    friend bool operator==(const SettingsChange&, const SettingsChange&) = default;
};

} // namespace synth_core::modular
