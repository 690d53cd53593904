// Display sentences of recommendation failures.
#include <lutmora_engine/service/recommendations/recommendation_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>
#include <limits>

namespace lutmora_engine::recommendations {
namespace {

// Fixed sentences, or the pattern the carried page range fills. Kinds whose
// cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<RecommendationErrorKind>, 9> recommendation_sentences{{
    {RecommendationErrorKind::Cancelled, "Recommendation search cancelled"},
    {RecommendationErrorKind::InvalidDocument, ""},
    {RecommendationErrorKind::ReplacementWithoutSelection,
     "Select a progression step before choosing a replacement"},
    {RecommendationErrorKind::PageOutOfRange, "Recommendation page {} is outside {} pages"},
    {RecommendationErrorKind::KeptShapeRefused,
     "The kept shape does not realize this target under its authored voice constraints"},
    {RecommendationErrorKind::NoTieKeepingRealization,
     "The bounded search found no realization that preserves this target and its physical "
     "string ties. Other fingerings may exist"},
    {RecommendationErrorKind::Search, ""},
    {RecommendationErrorKind::Arrangement, ""},
    {RecommendationErrorKind::InvalidRealization, ""},
}};
// A row out of the enum's order stops the build. When a kind is added, its row belongs at the
// matching position in the table.
static_assert(base_core::rows_in_order(recommendation_sentences));

// The page's number counted from 1; the largest index has no successor and
// is shown as itself.
std::uint64_t page_number(std::uint64_t page) {
    // Page 0 is shown as 1. Adding 1 to the largest value would wrap to 0 and name a page that
    // cannot exist.
    return page == std::numeric_limits<std::uint64_t>::max() ? page : page + 1;
}

} // namespace

std::string RecommendationError::message() const {
    // Empty for the kinds whose text comes from their cause; the branches for those kinds do not
    // use it.
    const std::string_view text = base_core::sentence_of(kind, recommendation_sentences);
    // Each branch with a cause expects exactly the type named there, so the place that raises the
    // error must store that type with the kind. The switch has no default, which lets a compiler
    // warn about a kind left out.
    switch (kind) {
    case RecommendationErrorKind::InvalidDocument:
    case RecommendationErrorKind::InvalidRealization:
        return base_core::cause_of<ValidationError>(*this).message();
    case RecommendationErrorKind::PageOutOfRange: {
        // Page index 5 in a catalog of 3 pages reads "Recommendation page 6 is outside 3 pages".
        // The pattern comes from the table at run time, so its two placeholders are not checked at
        // compile time and must be kept in step with the arguments.
        const PageRange& range = base_core::cause_of<PageRange>(*this);
        return fmt::format(fmt::runtime(text), page_number(range.page), range.page_count);
    }
    case RecommendationErrorKind::Search:
        return base_core::cause_of<search::SearchFailure>(*this).message();
    case RecommendationErrorKind::Arrangement:
        return base_core::cause_of<fret_core::phrase::ArrangementError>(*this).message();
    case RecommendationErrorKind::Cancelled:
    case RecommendationErrorKind::ReplacementWithoutSelection:
    case RecommendationErrorKind::KeptShapeRefused:
    case RecommendationErrorKind::NoTieKeepingRealization:
        return std::string(text);
    }
    // Reached only by a value that matches none of the enumerators.
    return std::string(text);
}

} // namespace lutmora_engine::recommendations
