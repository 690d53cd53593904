// The measured movement costs between the allowed candidates of neighbouring
// steps.
#pragma once

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/phrase/tables/candidate_tables.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace fret_core::phrase {

// The costs of one move from step s to step (s+1) mod n: row r is allowed
// position r of step s, column c allowed position c of the next step.
struct EdgeTable {
    // Marks a pair with no connection; the search skips it.
    static constexpr std::uint64_t absent = std::numeric_limits<std::uint64_t>::max();

    std::size_t rows = 0;
    std::size_t columns = 0;
    // Row-major, rows x columns entries.
    std::vector<std::uint64_t> costs;

    // The cost from row `row` to column `column`, or nothing for an absent
    // edge. Positions outside the table are program faults. Inline: the path
    // search reads it millions of times for one request.
    [[nodiscard]] std::optional<std::uint64_t> at(std::size_t row, std::size_t column) const {
        LUTMORA_INVARIANT(row < rows && column < columns, "an edge lookup lies within its table");
        const std::uint64_t cost = costs[row * columns + column];
        if (cost == absent) {
            return std::nullopt;
        }
        return cost;
    }

    friend bool operator==(const EdgeTable&, const EdgeTable&) = default;
};

struct EdgeTables {
    // One table per move, in step order.
    std::vector<EdgeTable> moves;
    // Transitions measured.
    std::uint64_t evaluations = 0;
};

namespace tables {

// Measures every transition between allowed candidates of neighbouring steps,
// move by move in step order, rows and columns in allowed order. Before each
// measurement it asks `cancel` (`Cancelled`) and refuses with `BudgetReached`
// once `candidate_edge_budget` measurements have been made.
[[nodiscard]] std::expected<EdgeTables, ArrangementError>
build_edges(std::span<const CandidateTable> candidates, const Ordering& ordering,
            const ArrangementConfig& config, CancellationTest cancel);

} // namespace tables
} // namespace fret_core::phrase
