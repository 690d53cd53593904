// One page of harmony recommendations: at most 16 targets of the catalog,
// each realized on the six strings or refused with the reason.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/recommendations/catalog.hpp>
#include <lutmora_engine/service/recommendations/query.hpp>
#include <lutmora_engine/service/recommendations/recommendation_error.hpp>

#include <fret_core/cancellation.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace lutmora_engine::recommendations {

// Targets shown, and realized, at one time.
inline constexpr std::uint64_t targets_per_page = 16;

struct RecommendationPage {
    Document document; // the document the page was computed for
    Placement placement;
    // At most 16, in catalog order; each with a realization or a refusal.
    std::vector<RecommendationTarget> targets;
    RecommendationQuery query;
    std::uint64_t total_targets = 0; // over the whole catalog for this query
    std::uint64_t page_count = 1;    // max(1, ceil(total_targets / 16))

    friend bool operator==(const RecommendationPage&, const RecommendationPage&) = default;
};

// Which targets page `page` of a catalog of `total_targets` shows.
struct PageSlice {
    std::uint64_t first = 0; // the first target's index
    std::uint64_t last = 0;  // one past the last target's index
    std::uint64_t page_count = 1;

    friend bool operator==(const PageSlice&, const PageSlice&) = default;
};

// The targets 16 * `page` up to 16 * `page` + 16 (fewer on the last page)
// among max(1, ceil(`total_targets` / 16)) pages, so that an empty catalog
// has one empty page. A page at or beyond the page count fails with
// `PageOutOfRange`. No count or index overflows.
[[nodiscard]] std::expected<PageSlice, RecommendationError> page_slice(std::uint64_t total_targets,
                                                                       std::uint64_t page);

// The page `query.page` of the catalog for `document`, its targets realized
// under `options` (only this page's targets are searched and planned). Fails,
// in this order, with `Cancelled` when `cancellation` already reports the
// request stale; the document check's failure; `ReplacementWithoutSelection`;
// `PageOutOfRange` for a page at or beyond the page count (an empty catalog
// still has one empty page). A target that cannot be realized keeps its
// place with its refusal sentence. `cancellation` is asked before and after
// every target and inside every search and plan; once it has reported the
// request stale the whole answer is `Cancelled`, so no page is ever built
// from targets cut short.
[[nodiscard]] std::expected<RecommendationPage, RecommendationError>
build_page(const Document& document, const RecommendationQuery& query, const SearchOptions& options,
           fret_core::CancellationTest cancellation);

} // namespace lutmora_engine::recommendations
