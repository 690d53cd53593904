// Why a reviewed harmony recommendation or arrangement proposal was refused,
// and the sentence that says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lutmora_engine {

enum class PlacementErrorKind : std::uint8_t {
    // harmony recommendations
    StaleRecommendation, // the project differs from the one it was computed for
    NotConcrete,         // no chord symbol or no frets
    SelectedStepGone,    // the replaced step no longer exists
    IntentChanged,       // the recommendation changed the target's constraints
    KeptShapeMoved,      // a kept step's frets would change
    HandChanged,         // the hand is not the anchor's hand on these frets
    ProgressionNotEmpty, // starting a progression that already has steps
    NoStartingSketch,    // starting a progression from a draft without frets
    InsertionGone,       // the insertion index lies past the end
    ProgressionFull,     // inserting into 64 steps
    // arrangement proposals
    StaleArrangement,         // the progression differs from the one it was computed for
    StepCountChanged,         // another number of steps or other wrap ties
    ArrangementIntentChanged, // a symbol, intent, length, connection or kept fret changed
    ArrangementHandChanged,   // a hand kept on moved frets, or dropped or changed on kept ones
    // both
    Check, // carries the ValidationError of the shape or document check
};

struct PlacementError {
    PlacementErrorKind kind = PlacementErrorKind::Check;
    std::optional<ValidationError> cause; // for `Check`

    [[nodiscard]] static PlacementError plain(PlacementErrorKind kind) { return {kind, {}}; }
    [[nodiscard]] static PlacementError of(ValidationError error) {
        return {PlacementErrorKind::Check, std::move(error)};
    }

    // The display sentence, such as "The project changed; compare a fresh
    // harmony recommendation" or "Arrangement changed the number of steps",
    // or the carried check's sentence unchanged. `Check` without its cause
    // is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PlacementError&, const PlacementError&) = default;
};

} // namespace lutmora_engine
