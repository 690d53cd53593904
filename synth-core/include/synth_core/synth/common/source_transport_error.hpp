// Why the musical transport of a source cannot be run by the whole-frame
// runtime. The modular patch error displays it unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace synth_core {

// In display order.
enum class SourceTransportErrorKind : std::uint8_t {
    TickOverflow,
    EpochPrecedesInput,
    FractionalTicks, // carries the ticks
    CapacityExceeded,
};

struct SourceTransportError {
    SourceTransportErrorKind kind = SourceTransportErrorKind::TickOverflow;
    // The internal phase ticks of a fractional transport; 0 for the others.
    std::uint64_t ticks = 0;

    [[nodiscard]] static SourceTransportError of(SourceTransportErrorKind kind) noexcept {
        return SourceTransportError{kind, 0};
    }
    [[nodiscard]] static SourceTransportError fractional(std::uint64_t ticks) noexcept {
        return SourceTransportError{SourceTransportErrorKind::FractionalTicks, ticks};
    }

    // "source transport tick arithmetic overflow", "fractional source
    // transport InternalPhaseTicks(7) is unsupported by the whole-frame
    // runtime", …
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SourceTransportError&, const SourceTransportError&) = default;
};

} // namespace synth_core
