// The changes a running modular instrument takes through its parameter
// updates, one kind per alternative: a whole settings record, a node
// parameter or a macro in either precision, the voice envelope, the four
// performance controls, and the three settings edits (tuning controls, the
// mono voice's mode, one setting by id); and their packed form, the
// contract's ModularInstrumentUpdate, in which they travel through the
// engine's commands.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_update.hpp>
#include <synth_core/synth/modular/host/settings/instrument_settings.hpp>
#include <synth_core/synth/modular/patch/node_parameter.hpp>
#include <synth_core/synth/mpe/expression_values.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace synth_core::modular {

// A node parameter by its node id and parameter identity.
struct ParameterUpdate32 {
    ParameterKey key{};
    float value = 0.0f;
    friend bool operator==(const ParameterUpdate32&, const ParameterUpdate32&) = default;
};
struct ParameterUpdate64 {
    ParameterKey key{};
    double value = 0.0;
    friend bool operator==(const ParameterUpdate64&, const ParameterUpdate64&) = default;
};

// A macro by its id.
struct MacroUpdate32 {
    std::uint32_t id = 0;
    float value = 0.0f;
    friend bool operator==(const MacroUpdate32&, const MacroUpdate32&) = default;
};
struct MacroUpdate64 {
    std::uint32_t id = 0;
    double value = 0.0;
    friend bool operator==(const MacroUpdate64&, const MacroUpdate64&) = default;
};

// The four performance controls, as the global expression carries them.
struct ControlsUpdate {
    ExpressionValues values{};
    friend bool operator==(const ControlsUpdate&, const ControlsUpdate&) = default;
};

struct InstrumentUpdate {
    std::variant<InstrumentSettings, ParameterUpdate32, ParameterUpdate64, MacroUpdate32,
                 MacroUpdate64, EnvelopeEdit, ControlsUpdate, TuningEdit, MonoModeEdit, SettingEdit>
        value;
    friend bool operator==(const InstrumentUpdate&, const InstrumentUpdate&) = default;
};

// The update packed field for field; every kind fits one block, the whole
// settings record included.
[[nodiscard]] ModularInstrumentUpdate packed(const InstrumentUpdate& update) noexcept;

// The update a block packs, bit for bit as it was packed; nothing for a
// block of no update, a kind byte that names no kind, a flag or presence
// byte other than 0 or 1, or a play-mode record with a tag outside its
// enumeration. Allocates nothing.
[[nodiscard]] std::optional<InstrumentUpdate>
unpacked(const ModularInstrumentUpdate& block) noexcept;

} // namespace synth_core::modular
