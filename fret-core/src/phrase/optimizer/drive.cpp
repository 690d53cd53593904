// The planner's entry: checks, profiles, the single-step shortcut, the
// budget pre-check, edge tables, path search and the plan.
#include <fret_core/phrase/optimizer/drive.hpp>

#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/plan/check.hpp>
#include <fret_core/phrase/plan/scoring.hpp>
#include <fret_core/phrase/search/solver.hpp>
#include <fret_core/phrase/tables/candidate_tables.hpp>
#include <fret_core/phrase/tables/edge_tables.hpp>

#include <base_core/invariant.hpp>

namespace fret_core::phrase::optimizer {
namespace {

// The allowed candidate of lowest static cost, the first on ties.
std::uint64_t cheapest_allowed(const CandidateTable& table) {
    // Starts from the first allowed index, so the list must hold at least one entry.
    std::size_t best = table.allowed.front();
    for (const std::size_t index : table.allowed) {
        // The strict comparison keeps the earlier index on equal costs: allowed indices 0, 2 and 4
        // with costs 5, 3 and 3 give 2.
        if (table.profiles[index].static_cost < table.profiles[best].static_cost) {
            best = index;
        }
    }
    return best;
}

} // namespace

// Runs the stages in sequence, each feeding the next, and returns the first error unchanged. The
// same cancellation test goes to every long stage, so a cancelled run ends with an error and not
// with a partial plan.
std::expected<ArrangementPlan, ArrangementError> drive(std::span<const PhraseStep> steps,
                                                       const ArrangementConfig& config,
                                                       CancellationTest cancel,
                                                       std::uint64_t step_limit) {
    if (cancel.is_cancelled()) {
        return std::unexpected(ArrangementError{arrangement_error::Cancelled{}});
    }
    // Must come before profiling: the code below relies on at least one step, and on each step
    // having candidates and a lock that is in range.
    if (auto checked = scoring::check_phrase(steps, step_limit, config); !checked) {
        return std::unexpected(checked.error());
    }
    auto candidates = tables::profile_steps(steps, config.weights, cancel);
    if (!candidates) {
        return std::unexpected(candidates.error());
    }
    // With one step there is no order to choose and no path to search, so the lowest static cost
    // decides and both evaluation counts are reported as 0.
    if (candidates->size() == 1) {
        const std::uint64_t chosen[] = {cheapest_allowed(candidates->front())};
        return scoring::build_plan(*candidates, chosen, config, 0, 0, cancel);
    }

    // Counts stay in step order; the ordering maps its own positions back to them. Cyclic counts
    // 4, 2, 3 anchor at step 1, the smallest, and give the order 1, 2, 0.
    std::vector<std::size_t> allowed_counts;
    allowed_counts.reserve(candidates->size());
    for (const CandidateTable& table : *candidates) {
        allowed_counts.push_back(table.allowed.size());
    }
    const Ordering ordering = layout::order_steps(allowed_counts, config.cyclic);
    // Refuses before any table is built. For the cyclic counts 4, 2, 3 the edges need 4*2 + 2*3 +
    // 3*4 = 26 evaluations, and the paths need 2 * (3 + 3*4 + 4) = 38.
    if (auto fits = layout::check_budgets(ordering, allowed_counts, config); !fits) {
        return std::unexpected(fits.error());
    }
    auto edges = tables::build_edges(*candidates, ordering, config, cancel);
    if (!edges) {
        return std::unexpected(edges.error());
    }
    auto path = solver::solve(*candidates, edges->moves, ordering, config, cancel);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto plan = scoring::build_plan(*candidates, path->choices, config, edges->evaluations,
                                    path->evaluations, cancel);
    // The plan adds up its cost again from the profiles and transitions, independently of the
    // solver, so the two totals must agree. A cancelled build has no plan to compare.
    if (plan) {
        LUTMORA_INVARIANT(plan->total_cost == path->cost,
                          "the plan's total cost equals the cost of the path found");
    }
    return plan;
}

} // namespace fret_core::phrase::optimizer
