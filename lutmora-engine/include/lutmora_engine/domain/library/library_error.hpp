// Why saving or using a personal library shape was refused, and the sentence
// that says so.
#pragma once

#include <lutmora_engine/domain/document/instrument_error.hpp>
#include <lutmora_engine/domain/document/validation_error.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace lutmora_engine {

enum class LibraryErrorKind : std::uint8_t {
    InvalidName,       // blank, or longer than 80 characters after trimming
    LibraryFull,       // 256 shapes already
    NoConcreteShape,   // the draft has no frets
    NothingSounds,     // all six strings of the draft are muted
    IdentityExhausted, // the largest id is the largest 64-bit value
    MissingShape,      // no entry has the id
    Check,             // carries the ValidationError of the shape, tuning or document check
    Instrument,        // carries the InstrumentError of adopting the saved instrument
};

struct LibraryError {
    using Cause = std::variant<std::monostate, ValidationError, InstrumentError>;

    LibraryErrorKind kind = LibraryErrorKind::Check;
    Cause cause{};

    [[nodiscard]] static LibraryError plain(LibraryErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static LibraryError of(ValidationError error) {
        return {LibraryErrorKind::Check, std::move(error)};
    }
    [[nodiscard]] static LibraryError of(InstrumentError error) {
        return {LibraryErrorKind::Instrument, std::move(error)};
    }

    // The display sentence: "Give the shape a name of 1–80 characters",
    // "Personal library is full (256 shapes)", "Choose a concrete shape
    // first", "Add sounding notes before saving a personal shape", "Shape
    // identity exhausted", "Personal shape is missing", or the carried
    // check's sentence unchanged. A kind without its cause is a program
    // fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const LibraryError&, const LibraryError&) = default;
};

} // namespace lutmora_engine
