// Why an edit of the project was refused, and the sentence that says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>

namespace lutmora_engine {

// The edits' own refusals, and the checks whose failures they pass on.
enum class EditErrorKind : std::uint8_t {
    Check,            // carries the ValidationError of the document or shape check
    PerformanceCheck, // carries the PerformanceError of the string-performance check
    InvalidString,    // a string index of 6 or more
    FretOutOfRange,   // a fret outside 1..24 − capo
    ProgressionFull,  // the progression already holds its most steps
    NoPlayableShape,  // appending a draft without frets
    HandEditorStale,  // the hand editor was opened on an older project
};

struct EditError {
    using Cause = std::variant<std::monostate, ValidationError, PerformanceError>;

    EditErrorKind kind = EditErrorKind::Check;
    Cause cause{};

    // A refusal whose sentence is fixed.
    [[nodiscard]] static EditError plain(EditErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static EditError of(ValidationError error) {
        return {EditErrorKind::Check, std::move(error)};
    }
    [[nodiscard]] static EditError of(PerformanceError error) {
        return {EditErrorKind::PerformanceCheck, error};
    }

    // The display sentence: "Invalid string", "The fret lies beyond this
    // instrument's playable range", "The progression has reached 64 steps",
    // "Choose a playable shape first", "The project changed; reopen or reload
    // the hand editor", or the carried check's sentence unchanged. A kind
    // without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const EditError&, const EditError&) = default;
};

// Success or the refusal of an edit.
using EditResult = std::expected<void, EditError>;

} // namespace lutmora_engine
