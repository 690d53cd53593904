// Modular probes and observations of an instrument, and their refusal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace synth_core {

// What a probe or an observation asks of an instrument's graph. Only the
// modular host answers; its selection fields join this record with it.
struct ProbeRequest {
    friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
};

// The answer to a probe (graph signals and parameters of one voice).
struct ProbeResult {
    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

// The snapshot an observation takes.
struct ProbeObservation {
    friend bool operator==(const ProbeObservation&, const ProbeObservation&) = default;
};

// Why a probe or an observation was refused.
struct ProbeError {
    enum class Kind : std::uint8_t {
        Unsupported,
        EmptySelection,
        AddressUnavailable, // carries `address`
        VoiceNotAudible,
        NoteNotRendered,
        ActivationsExhausted,
    };
    Kind kind = Kind::Unsupported;
    std::uint8_t address = 0;

    friend bool operator==(const ProbeError&, const ProbeError&) = default;
};

// "instrument does not support modular probes", "graph probe address 7 is
// unavailable", …
[[nodiscard]] std::string message(const ProbeError& error) noexcept;

// The kind's name; AddressUnavailable(7) with its address.
[[nodiscard]] std::string debug_form(const ProbeError& error) noexcept;

} // namespace synth_core
