// Why a transposition, a slide or the application of a reviewed
// transformation was refused, and the sentence that says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/domain/performance/performance_error.hpp>

#include <fret_core/authored/validation/hand_error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lutmora_engine {

enum class TransformErrorKind : std::uint8_t {
    Check,                 // carries the ValidationError of a document, shape or chord check
    FretLeavesRange,       // carries the FretMove that left the string's range
    MelodyLeavesMidiRange, // the melody target would leave 0..127
    NoShapeToSlide,        // the draft has no frets
    HandCannotFollow,      // carries the AuthoredHandError of the carried hand
    ProjectChanged,        // the preview was made for another document
    PreviewChanged,        // the same transformation now gives another preview
};

// A string position that a movement would push off its string: the position
// it started from (0 for a moving open string), the signed movement and the
// highest fret of the string (24 − capo).
struct FretMove {
    std::uint8_t fret = 0;
    std::int8_t movement = 0;
    std::uint8_t highest = 0;

    friend bool operator==(const FretMove&, const FretMove&) = default;
};

struct TransformError {
    using Cause =
        std::variant<std::monostate, ValidationError, fret_core::AuthoredHandError, FretMove>;

    TransformErrorKind kind = TransformErrorKind::Check;
    Cause cause{};
    // The shown string number (6 − index) of the string that failed, for the
    // "String " prefix; none when the failure is not about one string.
    std::optional<std::uint8_t> string_number;
    // The shape being transposed when it failed, for the "Current shape: "
    // or "Step " prefix; none outside a transposition of shapes.
    std::optional<EditTarget> shape;

    [[nodiscard]] static TransformError plain(TransformErrorKind kind) {
        return {kind, {}, {}, {}};
    }
    [[nodiscard]] static TransformError of(ValidationError error) {
        return {TransformErrorKind::Check, std::move(error), {}, {}};
    }
    [[nodiscard]] static TransformError of(fret_core::AuthoredHandError error) {
        return {TransformErrorKind::HandCannotFollow, error, {}, {}};
    }
    [[nodiscard]] static TransformError of(FretMove move) {
        return {TransformErrorKind::FretLeavesRange, move, {}, {}};
    }

    // The display sentence: the shape prefix ("Current shape: " for the
    // draft, "Step " and the step number from 1 and ": " for a step), then
    // the string prefix ("String " and the shown number and ": "), then the
    // sentence of the kind: "Moving fret 2 by −3 would leave this string's
    // playable range 0–24; no strings were rearranged" (the movement written
    // with its sign), "The transposed melody target would leave MIDI's range
    // 0–127", "Choose a concrete shape before sliding its pressed notes",
    // "The authored hand cannot follow this string movement: " and the hand
    // error's text form, "The project changed; review a fresh transformation
    // preview", "The transformation preview changed; review a fresh
    // preview", or the carried check's sentence unchanged. A kind without
    // its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const TransformError&, const TransformError&) = default;
};

} // namespace lutmora_engine
