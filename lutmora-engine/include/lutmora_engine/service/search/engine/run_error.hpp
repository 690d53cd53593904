// Why a phrase arrangement run produced no proposal, and the sentence that
// says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/service/search/engine/search_failure.hpp>

#include <fret_core/phrase/plan/error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace lutmora_engine::run {

// The failures in the order the run meets them.
enum class PhraseRunErrorKind : std::uint8_t {
    InvalidDocument,      // carries the request document's ValidationError
    NoSteps,              //
    Cancelled,            // the request became stale
    LockedStepUnrealized, // carries the step's 1-based number
    StepSearch,           // carries the step's number and the search's failure
    Arrangement,          // carries the ArrangementError (a step's fretting included)
    InvalidArrangement,   // carries the arranged document's ValidationError
};

// A step's search that failed, with the step's 1-based number.
struct StepSearchFailure {
    std::uint64_t step = 0;
    search::SearchFailure failure;

    friend bool operator==(const StepSearchFailure&, const StepSearchFailure&) = default;
};

struct PhraseRunError {
    using Cause = std::variant<std::monostate, std::uint64_t, ValidationError, StepSearchFailure,
                               fret_core::phrase::ArrangementError>;

    PhraseRunErrorKind kind = PhraseRunErrorKind::Cancelled;
    Cause cause{};

    // The display sentence: "Add progression steps before connecting
    // voices", "Phrase arrangement cancelled", "Locked step 2 still needs a
    // realization", "Step 1: " followed by the search's sentence, or the
    // carried check's or planner's sentence unchanged. A kind without its
    // cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PhraseRunError&, const PhraseRunError&) = default;
};

} // namespace lutmora_engine::run
