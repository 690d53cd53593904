// Why a change of the instrument (named tuning, custom open pitches, capo)
// was refused, and the sentence that says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lutmora_engine {

enum class InstrumentErrorKind : std::uint8_t {
    Check,          // carries the tuning, intent or document check's failure
    CapoOutOfRange, // a capo of 13 or more
    FretBeyondNeck, // a kept or authored fret above 24 − the new capo
    Conflict,       // carries the document check that the refitted project failed
};

struct InstrumentError {
    InstrumentErrorKind kind = InstrumentErrorKind::Check;
    std::optional<ValidationError> cause; // for `Check` and `Conflict`

    [[nodiscard]] static InstrumentError plain(InstrumentErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static InstrumentError of(ValidationError error) {
        return {InstrumentErrorKind::Check, std::move(error)};
    }
    [[nodiscard]] static InstrumentError conflict(ValidationError error) {
        return {InstrumentErrorKind::Conflict, std::move(error)};
    }

    // The display sentence: "Capo must be 0–12", "This capo would place an
    // authored fret beyond the neck", "This tuning conflicts with a kept
    // fingering or voice target: " with the check's sentence and ". Release
    // that constraint or use a different tuning.", or the carried check's
    // sentence unchanged. A kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const InstrumentError&, const InstrumentError&) = default;
};

} // namespace lutmora_engine
