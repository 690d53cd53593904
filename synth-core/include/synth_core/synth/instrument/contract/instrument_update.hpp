// The parameter update of a modular instrument, in the form an engine
// command carries.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_update_wire.hpp>

#include <optional>

namespace synth_core {

// One update of the modular host as a kind byte and that kind's record
// packed into the body (instrument_update_wire.hpp): plain bytes with no
// padding, so it is copied into a command payload whole and every byte it
// does not use is 0. The host turns it back into its own update
// (modular/host/instrument_update.hpp); the default is no update, which
// changes nothing. Instruments other than the modular host ignore the
// block, as they ignore every block but their own.
struct ModularInstrumentUpdate {
    update_wire::Kind kind = update_wire::Kind::None;
    update_wire::Body body{};

    template <class Fields>
    [[nodiscard]] static ModularInstrumentUpdate of(const Fields& fields) noexcept {
        return ModularInstrumentUpdate{update_wire::kind_of<Fields>, update_wire::pack(fields)};
    }

    // The record of kind `Fields`, or nothing when the block is of another
    // kind or its bytes are not a packed record.
    template <class Fields>
    [[nodiscard]] std::optional<Fields> fields() const noexcept {
        if (kind != update_wire::kind_of<Fields>) {
            return std::nullopt;
        }
        return update_wire::unpack<Fields>(body);
    }

    // Equal when all bytes are: a NaN value equals the same NaN.
    friend bool operator==(const ModularInstrumentUpdate&,
                           const ModularInstrumentUpdate&) = default;
};

static_assert(sizeof(ModularInstrumentUpdate) == 1 + update_wire::body_bytes,
              "a modular update is its kind byte and its body, with no padding");

} // namespace synth_core
