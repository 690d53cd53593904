// Measuring every transition between allowed candidates of neighbouring
// steps, each once.
#include <fret_core/phrase/tables/edge_tables.hpp>

#include <fret_core/phrase/transition/metrics.hpp>

#include <base_core/invariant.hpp>

#include <span>

namespace fret_core::phrase::tables {

// Measures the movement cost from every allowed candidate of a step to every allowed candidate of
// the next, one table per move. Each step is packed first; a move then reads one pack as rows and
// the next as columns, both numbered by position in `allowed`, not by candidate index. All moves
// draw on one evaluation count, and cancellation or a spent budget returns an error instead of the
// tables.
std::expected<EdgeTables, ArrangementError> build_edges(std::span<const CandidateTable> candidates,
                                                        const Ordering& ordering,
                                                        const ArrangementConfig& config,
                                                        CancellationTest cancel) {
    namespace e = arrangement_error;
    const std::size_t n = candidates.size();
    LUTMORA_INVARIANT(ordering.order.size() == n, "the ordering covers every step");
    // Each step's allowed candidates packed once for all the moves they take
    // part in, as rows and as columns.
    std::vector<transition::MoveColumns> packed;
    packed.reserve(n);
    std::vector<transition::MoveProfile> profiles;
    for (std::size_t s = 0; s < n; ++s) {
        profiles.clear();
        for (const std::size_t index : candidates[s].allowed) {
            profiles.push_back(transition::MoveProfile::of(candidates[s].profiles[index]));
        }
        packed.emplace_back(profiles);
    }
    const bool quiet = cancel.never_cancels();
    EdgeTables edges;
    edges.moves.reserve(ordering.transitions);
    for (std::size_t s = 0; s < ordering.transitions; ++s) {
        const std::span<const transition::MoveProfile> from = packed[s].profiles();
        // Wraps only when there are as many transitions as steps: with four of each, move 3 leads
        // from step 3 back to step 0.
        const transition::MoveColumns& to = packed[(s + 1) % n];
        EdgeTable table;
        table.rows = from.size();
        table.columns = to.size();
        table.costs.reserve(table.rows * table.columns);
        for (const transition::MoveProfile& r : from) {
            // A whole row at once when nothing is asked per edge and the
            // budget admits the row; otherwise edge by edge.
            if (quiet && to.size() <= config.candidate_edge_budget - edges.evaluations) {
                // Rows are appended whole, so row r starts at r * columns.
                const std::size_t start = table.costs.size();
                table.costs.resize(start + to.size());
                const std::span<std::uint64_t> row(table.costs.data() + start, to.size());
                transition::movement_costs(r, to, config.weights, row);
                for (const std::uint64_t cost : row) {
                    // The path search skips an edge equal to the marker, so a real cost with that
                    // value would silently remove the move.
                    LUTMORA_INVARIANT(cost != EdgeTable::absent,
                                      "a measured transition cost stays below the absent marker");
                }
                edges.evaluations += to.size();
                continue;
            }
            for (const transition::MoveProfile& c : to.profiles()) {
                if (!quiet && cancel.is_cancelled()) {
                    return std::unexpected(ArrangementError{e::Cancelled{}});
                }
                if (edges.evaluations == config.candidate_edge_budget) {
                    return std::unexpected(ArrangementError{e::BudgetReached{
                        ArrangementStage::CandidateEdges, config.candidate_edge_budget,
                        config.candidate_edge_budget}});
                }
                const std::uint64_t cost = transition::movement_cost(r, c, config.weights);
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
