// The exact path search: dynamic programming over the edge tables, one pass
// per anchor candidate for a cyclic phrase.
#pragma once

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/phrase/tables/candidate_tables.hpp>
#include <fret_core/phrase/tables/edge_tables.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace fret_core::phrase {

struct SolvedPath {
    // One choice per step, in step order.
    std::vector<std::uint64_t> choices;
    // Node costs of the choices plus the edge costs between them (and back to
    // the first step when cyclic).
    std::uint64_t cost = 0;
    // Pairs examined, over every pass.
    std::uint64_t evaluations = 0;

    friend bool operator==(const SolvedPath&, const SolvedPath&) = default;
};

namespace solver {

// The cheapest path over plain cost tables. `node_costs[s][p]` is the cost of
// position p at step s; `edges[s]` holds the costs of the move from step s to
// step (s+1) mod n (one table per move of `ordering`, rows and columns
// matching the node counts). The result's choices are positions. Each layer
// keeps, per position, the cheapest cost of a path ending there:
//   cost(j) = min over reachable k of cost(k) + edge(k, j) + node(j)
// replaced only when strictly smaller, so the earliest previous position wins
// ties; the final layer's earliest cheapest entry wins, and of the cyclic
// passes (one per anchor position, in order) the earliest wins. Before each
// pass and each counted pair it asks `cancel` (`Cancelled`); it refuses with
// `BudgetReached` once `path_budget` pairs have been counted, and with
// `NoRoute` when no complete path exists. Sums saturate at the largest 64-bit
// value. Tables whose shapes do not match are program faults.
[[nodiscard]] std::expected<SolvedPath, ArrangementError>
solve_costs(std::span<const std::vector<std::uint64_t>> node_costs,
            std::span<const EdgeTable> edges, const Ordering& ordering, std::uint64_t path_budget,
            CancellationTest cancel);

// `solve_costs` over the static costs of each step's allowed candidates; the
// result's choices are candidate indices.
[[nodiscard]] std::expected<SolvedPath, ArrangementError>
solve(std::span<const CandidateTable> candidates, std::span<const EdgeTable> edges,
      const Ordering& ordering, const ArrangementConfig& config, CancellationTest cancel);

} // namespace solver
} // namespace fret_core::phrase
