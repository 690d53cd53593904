// Why a recommendation page, or one target of it, could not be given, and the
// sentence that says so.
#pragma once

#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/service/search/engine/search_failure.hpp>

#include <fret_core/phrase/plan/error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace lutmora_engine::recommendations {

// Page-level failures first, then the refusals of one target. Kinds whose
// sentence comes from another check carry that check's failure.
enum class RecommendationErrorKind : std::uint8_t {
    Cancelled,
    InvalidDocument, // carries the document's ValidationError
    ReplacementWithoutSelection,
    PageOutOfRange, // carries the PageRange
    KeptShapeRefused,
    NoTieKeepingRealization,
    Search,             // carries the bounded search's SearchFailure
    Arrangement,        // carries the planner's (or a fretting) ArrangementError
    InvalidRealization, // carries the realized shape's ValidationError
};

// A requested page (counted from 0) that the catalog does not have.
struct PageRange {
    std::uint64_t page = 0;
    std::uint64_t page_count = 0;

    friend bool operator==(const PageRange&, const PageRange&) = default;
};

struct RecommendationError {
    using Cause = std::variant<std::monostate, ValidationError, PageRange, search::SearchFailure,
                               fret_core::phrase::ArrangementError>;

    RecommendationErrorKind kind = RecommendationErrorKind::Cancelled;
    Cause cause{};

    // A failure whose sentence is fixed.
    [[nodiscard]] static RecommendationError plain(RecommendationErrorKind kind) {
        return {kind, {}};
    }

    // The display sentence: "Recommendation search cancelled", "Select a
    // progression step before choosing a replacement", "Recommendation page 3
    // is outside 2 pages" (the page counted from 1; the largest index shows
    // as itself rather than wrapping to 0), "The kept shape does not realize
    // this target under its authored voice constraints", "The bounded search
    // found no realization that preserves this target and its physical string
    // ties. Other fingerings may exist", or the carried check's, search's or
    // planner's sentence unchanged. A kind without its cause is a program
    // fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const RecommendationError&, const RecommendationError&) = default;
};

} // namespace lutmora_engine::recommendations
