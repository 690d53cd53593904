// Why an export model could not become a Standard MIDI File, and the
// sentence that says so.
#pragma once

#include <midi_core/files/write/smf_encoder.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace midi_core::files {

enum class SmfExportErrorKind : std::uint8_t {
    Invalid = 0,    // carries the SmfInvalidReason
    SizeBounds = 1, // no cause: which bound is not said
    Encoding = 2,   // carries the SmfEncodeError
};

enum class SmfInvalidReason : std::uint8_t {
    TempoOrPpq = 0,
    ChannelOrProgram = 1,
    Note = 2,
    Control = 3,
    TempoPointTempo = 4,
    TempoPastEnd = 5,
    TempoOrder = 6,
    TempoOpening = 7,
    MeterPastEnd = 8,
};

struct SmfExportError {
    using Cause = std::variant<std::monostate, SmfInvalidReason, SmfEncodeError>;

    SmfExportErrorKind kind = SmfExportErrorKind::SizeBounds;
    Cause cause{};

    [[nodiscard]] static SmfExportError invalid(SmfInvalidReason reason) noexcept {
        return {SmfExportErrorKind::Invalid, reason};
    }
    [[nodiscard]] static SmfExportError size_bounds() noexcept {
        return {SmfExportErrorKind::SizeBounds, {}};
    }
    [[nodiscard]] static SmfExportError encoding(SmfEncodeError error) noexcept {
        return {SmfExportErrorKind::Encoding, error};
    }

    // "invalid SMF export: " and the reason, "SMF export exceeds its
    // supported size bounds", or "SMF encoding failed: " and the encoder's
    // sentence. A kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SmfExportError&, const SmfExportError&) = default;
};

// The fixed reason of an Invalid failure, such as "tempo or PPQ outside SMF
// bounds" or "a tempo map opens at the first tick".
[[nodiscard]] std::string_view reason_text(SmfInvalidReason reason) noexcept;

} // namespace midi_core::files
