// Step order of the path search and the budget pre-check.
#include <fret_core/phrase/layout/ordering.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>

namespace fret_core::phrase::layout {
namespace {

struct RequiredWork {
    std::uint64_t edges = 0;
    std::uint64_t paths = 0;
};

// The evaluations the edge tables and the path search will make; see
// `check_budgets`.
RequiredWork required_work(const Ordering& ordering, std::span<const std::size_t> counts) {
    const std::size_t n = ordering.order.size();
    RequiredWork work;
    for (std::size_t s = 0; s < ordering.transitions; ++s) {
        work.edges = base_core::saturating_add(
            work.edges,
            base_core::saturating_multiply<std::uint64_t>(counts[s], counts[(s + 1) % n]));
    }
    if (!ordering.cyclic()) {
        work.paths = work.edges;
        return work;
    }
    const auto count_at = [&](std::size_t i) -> std::uint64_t {
        return counts[ordering.order[i]];
    };
    // One pass per anchor candidate: the second layer sees one reachable
    // anchor entry, each later layer every entry of the layer before it, and
    // the closing examines each final entry once. A lone step closes on its
    // one reachable entry.
    if (n == 1) {
        work.paths = count_at(0);
        return work;
    }
    std::uint64_t per_pass = count_at(1);
    for (std::size_t i = 2; i < n; ++i) {
        per_pass = base_core::saturating_add(
            per_pass, base_core::saturating_multiply(count_at(i - 1), count_at(i)));
    }
    per_pass = base_core::saturating_add(per_pass, count_at(n - 1));
    work.paths = base_core::saturating_multiply(count_at(0), per_pass);
    return work;
}

} // namespace

Ordering order_steps(std::span<const std::size_t> allowed_counts, bool cyclic) {
    const std::size_t n = allowed_counts.size();
    Ordering ordering;
    if (n == 0) {
        return ordering;
    }
    if (cyclic) {
        ordering.anchor = static_cast<std::size_t>(
            std::min_element(allowed_counts.begin(), allowed_counts.end()) -
            allowed_counts.begin());
    }
    ordering.transitions = cyclic ? n : n - 1;
    for (std::size_t i = 0; i < n; ++i) {
        ordering.order.push_back((ordering.anchor + i) % n);
    }
    return ordering;
}

std::expected<void, ArrangementError> check_budgets(const Ordering& ordering,
                                                    std::span<const std::size_t> allowed_counts,
                                                    const ArrangementConfig& config) {
    LUTMORA_INVARIANT(allowed_counts.size() == ordering.order.size(),
                      "the budget check has one allowed count per ordered step");
    namespace e = arrangement_error;
    const RequiredWork work = required_work(ordering, allowed_counts);
    if (config.candidate_edge_budget < work.edges) {
        return std::unexpected(ArrangementError{e::EvaluationLimit{
            work.edges, ArrangementStage::CandidateEdges, config.candidate_edge_budget}});
    }
    if (config.path_search_budget < work.paths) {
        return std::unexpected(ArrangementError{e::EvaluationLimit{
            work.paths, ArrangementStage::PathSearch, config.path_search_budget}});
    }
    return {};
}

} // namespace fret_core::phrase::layout
