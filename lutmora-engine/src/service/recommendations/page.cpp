// Building a recommendation page: the catalog, the page's slice and the
// realization of each of its targets under a sticky cancellation test.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>

#include <lutmora_engine/infra/bounded_message.hpp>
#include <lutmora_engine/service/recommendations/realization.hpp>

#include <algorithm>
#include <utility>

namespace lutmora_engine::recommendations {
namespace {

// RecommendationError::message() later reads the cause by its kind, so a kind that carries a cause
// must be passed together with the matching type. The default serves kinds with a fixed sentence.
std::unexpected<RecommendationError> fail(RecommendationErrorKind kind,
                                          RecommendationError::Cause cause = {}) {
    return std::unexpected(RecommendationError{kind, std::move(cause)});
}

} // namespace

std::expected<PageSlice, RecommendationError> page_slice(std::uint64_t total_targets,
                                                         std::uint64_t page) {
    // Rounding up by quotient and remainder avoids adding to the total, which could overflow. With
    // a page size of 10, say, 23 targets make 3 pages, and page 2 covers targets 20 up to but not
    // including 23.
    const std::uint64_t pages =
        total_targets / targets_per_page + (total_targets % targets_per_page != 0 ? 1 : 0);
    // An empty catalog still has one page, so page 0 of no targets succeeds with the empty slice 0
    // to 0.
    const std::uint64_t page_count = std::max<std::uint64_t>(pages, 1);
    if (page >= page_count) {
        return fail(RecommendationErrorKind::PageOutOfRange, PageRange{page, page_count});
    }
    // page < page_count, so first <= total_targets and nothing below wraps.
    const std::uint64_t first = page * targets_per_page;
    const std::uint64_t last = first + std::min(targets_per_page, total_targets - first);
    return PageSlice{first, last, page_count};
}

std::expected<RecommendationPage, RecommendationError>
build_page(const Document& document, const RecommendationQuery& query, const SearchOptions& options,
           fret_core::CancellationTest cancellation) {
    // The tests here and the searches below share one latch, so a cancellation first noticed deep
    // inside a search is still seen by the next fired() here.
    const fret_core::LatchedCancellation fired(cancellation);
    const fret_core::CancellationTest token(fired);
    if (fired()) {
        return fail(RecommendationErrorKind::Cancelled);
    }
    // Validation comes before the catalog because target_intent and the realization subscript the
    // steps with positions derived from the cursor.
    if (auto valid = document.validate(); !valid) {
        return fail(RecommendationErrorKind::InvalidDocument, std::move(valid.error()));
    }
    auto placement = catalog::placement(document, query.replace);
    if (!placement) {
        return std::unexpected(std::move(placement.error()));
    }
    // The whole catalog is listed and ranked for any page, since the slice depends on the final
    // order and total; the costly fingering search runs for the slice alone.
    std::vector<RecommendationTarget> listed = catalog::targets(document, query, *placement);
    const std::uint64_t total = listed.size();
    const auto slice = page_slice(total, query.page);
    if (!slice) {
        return std::unexpected(slice.error());
    }
    std::vector<RecommendationTarget> shown(
        std::make_move_iterator(listed.begin() + static_cast<std::ptrdiff_t>(slice->first)),
        std::make_move_iterator(listed.begin() + static_cast<std::ptrdiff_t>(slice->last)));
    for (RecommendationTarget& target : shown) {
        if (fired()) {
            return fail(RecommendationErrorKind::Cancelled);
        }
        auto realized = realization::realize_target(document, *placement, target, options, token);
        if (realized) {
            target.realization = std::move(*realized);
            continue;
        }
        // A cancelled search also comes back as an error. Without this test it would be stored as
        // the target's refusal, as if no fingering existed.
        if (fired()) {
            return fail(RecommendationErrorKind::Cancelled);
        }
        // One target's failure does not fail the page; its message is kept and the loop goes on to
        // the next target.
        target.refusal = bounded_message(realized.error().message());
    }
    // Catches a cancellation that arrived during the last, successful realization. The placement
    // is moved into the page only after this point, when no realization needs it any more.
    if (fired()) {
        return fail(RecommendationErrorKind::Cancelled);
    }
    return RecommendationPage{document, std::move(*placement), std::move(shown), query,
                              total,    slice->page_count};
}

} // namespace lutmora_engine::recommendations
