// Measuring every transition between allowed candidates of neighbouring
// steps, each once.
#include <fret_core/phrase/tables/edge_tables.hpp>

#include <fret_core/phrase/transition/metrics.hpp>

#include <base_core/invariant.hpp>

namespace fret_core::phrase::tables {

std::expected<EdgeTables, ArrangementError> build_edges(std::span<const CandidateTable> candidates,
                                                        const Ordering& ordering,
                                                        const ArrangementConfig& config,
                                                        CancellationTest cancel) {
    namespace e = arrangement_error;
    const std::size_t n = candidates.size();
    LUTMORA_INVARIANT(ordering.order.size() == n, "the ordering covers every step");
    EdgeTables edges;
    edges.moves.reserve(ordering.transitions);
    for (std::size_t s = 0; s < ordering.transitions; ++s) {
        const CandidateTable& from = candidates[s];
        const CandidateTable& to = candidates[(s + 1) % n];
        EdgeTable table;
        table.rows = from.allowed.size();
        table.columns = to.allowed.size();
        table.costs.reserve(table.rows * table.columns);
        for (const std::size_t r : from.allowed) {
            for (const std::size_t c : to.allowed) {
                if (cancel.is_cancelled()) {
                    return std::unexpected(ArrangementError{e::Cancelled{}});
                }
                if (edges.evaluations == config.candidate_edge_budget) {
                    return std::unexpected(ArrangementError{e::BudgetReached{
                        ArrangementStage::CandidateEdges, config.candidate_edge_budget,
                        config.candidate_edge_budget}});
                }
                const std::uint64_t cost =
                    transition::movement_cost(from.profiles[r], to.profiles[c], config.weights);
                LUTMORA_INVARIANT(cost != EdgeTable::absent,
                                  "a measured transition cost stays below the absent marker");
                table.costs.push_back(cost);
                ++edges.evaluations;
            }
        }
        edges.moves.push_back(std::move(table));
    }
    return edges;
}

} // namespace fret_core::phrase::tables
