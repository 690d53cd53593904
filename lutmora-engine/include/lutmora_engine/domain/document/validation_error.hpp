// Why a document or a shape failed its check, and the sentence that says so.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <fret_core/authored/validation/hand_error.hpp>

#include <harmony_core/note/harmony_error.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace lutmora_engine {

// The checks of a document and of a shape against its intent. Kinds whose
// sentence comes from another check carry that check's failure.
enum class ValidationErrorKind : std::uint8_t {
    UnsupportedSchema, // carries the schema number
    Tuning,            // carries the TuningError
    InvalidCapoOrTempo,
    TooManySteps,
    InvalidSelectedStep,
    Performance, // carries the PerformanceError
    LibraryTooLarge,
    InvalidLibraryEntry,
    LibraryShapeWithoutFrets,
    InvalidBeats,
    DraftDisagreesWithStep,
    Intent, // carries the IntentError
    HandWithoutFrets,
    HandDisagreesWithFrets, // carries the AuthoredHandError
    ChordSymbol,            // carries the HarmonyError
    ShapeWithoutTarget,
    UnplayableFret,
    PinsNotPreserved,
    UnrequestedNote,
    MissingRequiredNote,
    BassMismatch,
    MelodyMismatch,
};

struct ValidationError {
    using Cause =
        std::variant<std::monostate, std::uint32_t, TuningError, PerformanceError, IntentError,
                     fret_core::AuthoredHandError, harmony_core::HarmonyError>;

    ValidationErrorKind kind = ValidationErrorKind::InvalidCapoOrTempo;
    Cause cause{};

    // A failure whose sentence is fixed.
    [[nodiscard]] static ValidationError plain(ValidationErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static ValidationError unsupported_schema(std::uint32_t schema) {
        return {ValidationErrorKind::UnsupportedSchema, schema};
    }
    [[nodiscard]] static ValidationError of(TuningError error) {
        return {ValidationErrorKind::Tuning, std::move(error)};
    }
    [[nodiscard]] static ValidationError of(PerformanceError error) {
        return {ValidationErrorKind::Performance, error};
    }
    [[nodiscard]] static ValidationError of(IntentError error) {
        return {ValidationErrorKind::Intent, error};
    }
    [[nodiscard]] static ValidationError of(fret_core::AuthoredHandError error) {
        return {ValidationErrorKind::HandDisagreesWithFrets, error};
    }
    [[nodiscard]] static ValidationError of(harmony_core::HarmonyError error) {
        return {ValidationErrorKind::ChordSymbol, std::move(error)};
    }

    // The display sentence, such as "Invalid capo or tempo" or "Unsupported
    // project schema 2"; the sentences of the tuning, performance, intent and
    // chord checks pass through unchanged, and a hand failure reads "The
    // authored hand disagrees with its string positions: " and the hand
    // error's text form. A kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

} // namespace lutmora_engine
