// Display sentences of recommendation failures.
#include <lutmora_engine/service/recommendations/recommendation_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>
#include <limits>

namespace lutmora_engine::recommendations {
namespace {

using Kind = RecommendationErrorKind;

// Fixed sentences, or the pattern the carried page range fills. Kinds whose
// cause speaks for itself have an empty row.
constexpr std::array<base_core::MessageRow<Kind>, 9> recommendation_sentences{{
    {Kind::Cancelled, "Recommendation search cancelled"},
    {Kind::InvalidDocument, ""},
    {Kind::ReplacementWithoutSelection, "Select a progression step before choosing a replacement"},
    {Kind::PageOutOfRange, "Recommendation page {} is outside {} pages"},
    {Kind::KeptShapeRefused,
     "The kept shape does not realize this target under its authored voice constraints"},
    {Kind::NoTieKeepingRealization,
     "The bounded search found no realization that preserves this target and its physical "
     "string ties. Other fingerings may exist"},
    {Kind::Search, ""},
    {Kind::Arrangement, ""},
    {Kind::InvalidRealization, ""},
}};
static_assert(base_core::rows_in_order(recommendation_sentences));

// The page's number counted from 1; the largest index has no successor and
// is shown as itself.
std::uint64_t page_number(std::uint64_t page) {
    return page == std::numeric_limits<std::uint64_t>::max() ? page : page + 1;
}

} // namespace

std::string RecommendationError::message() const {
    const std::string_view text = base_core::sentence_of(kind, recommendation_sentences);
    switch (kind) {
    case Kind::InvalidDocument:
    case Kind::InvalidRealization:
        return base_core::cause_of<ValidationError>(*this).message();
    case Kind::PageOutOfRange: {
        const PageRange& range = base_core::cause_of<PageRange>(*this);
        return fmt::format(fmt::runtime(text), page_number(range.page), range.page_count);
    }
    case Kind::Search:
        return base_core::cause_of<search::SearchFailure>(*this).message();
    case Kind::Arrangement:
        return base_core::cause_of<fret_core::phrase::ArrangementError>(*this).message();
    case Kind::Cancelled:
    case Kind::ReplacementWithoutSelection:
    case Kind::KeptShapeRefused:
    case Kind::NoTieKeepingRealization:
        return std::string(text);
    }
    return std::string(text);
}

} // namespace lutmora_engine::recommendations
