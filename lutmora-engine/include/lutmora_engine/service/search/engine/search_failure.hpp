// Why a bounded voicing search found nothing to show, and the sentence that
// says so.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include <fret_core/material/search/entry.hpp>

#include <harmony_core/note/harmony_error.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace lutmora_engine::search {

// The failures in the order the search checks for them. Kinds whose
// sentence comes from another check carry that check's failure.
enum class SearchFailureKind : std::uint8_t {
    InvalidCapo,
    Tuning, // carries the TuningError
    HandWindowBeyondNeck,
    Intent, // carries the IntentError
    Cancelled,
    ChordSymbol, // carries the HarmonyError
    NoMaterial,
    RestRefused, // carries the ValidationError of the all-muted shape
    HeldFretsOutsideWindows,
    MaterialSearch, // carries the material search's refusal
    NoFingering,
};

struct SearchFailure {
    using Cause = std::variant<std::monostate, TuningError, IntentError, harmony_core::HarmonyError,
                               ValidationError, fret_core::material::SearchError>;

    SearchFailureKind kind = SearchFailureKind::NoFingering;
    Cause cause{};

    // A failure whose sentence is fixed.
    [[nodiscard]] static SearchFailure plain(SearchFailureKind kind) { return {kind, {}}; }
    [[nodiscard]] static SearchFailure of(TuningError error) {
        return {SearchFailureKind::Tuning, std::move(error)};
    }
    [[nodiscard]] static SearchFailure of(IntentError error) {
        return {SearchFailureKind::Intent, error};
    }
    [[nodiscard]] static SearchFailure of(harmony_core::HarmonyError error) {
        return {SearchFailureKind::ChordSymbol, std::move(error)};
    }
    [[nodiscard]] static SearchFailure rest_refused(ValidationError error) {
        return {SearchFailureKind::RestRefused, std::move(error)};
    }
    // A cancelled material search is the search's own `Cancelled`; every
    // other refusal is passed on as `MaterialSearch`.
    [[nodiscard]] static SearchFailure of(fret_core::material::SearchError error) {
        if (error == fret_core::material::SearchError::Cancelled) {
            return plain(SearchFailureKind::Cancelled);
        }
        return {SearchFailureKind::MaterialSearch, error};
    }

    // The display sentence, such as "Capo must be 0–12" or "Voicing search
    // cancelled"; the sentences of the tuning, intent, chord, shape and
    // material checks pass through unchanged. A kind without its cause is a
    // program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const SearchFailure&, const SearchFailure&) = default;
};

} // namespace lutmora_engine::search
