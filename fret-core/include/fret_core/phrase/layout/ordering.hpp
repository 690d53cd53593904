// The order in which the path search visits the steps, and the budget
// pre-check that refuses a phrase before any work starts.
#pragma once

#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

namespace fret_core::phrase {

struct Ordering {
    // Step indices in visiting order; the first is the anchor.
    std::vector<std::size_t> order;
    // Moves between steps: n - 1 for a linear phrase, n for a cyclic one.
    std::size_t transitions = 0;
    std::size_t anchor = 0;

    // The phrase loops back from its last step to its first.
    [[nodiscard]] bool cyclic() const noexcept {
        return !order.empty() && transitions == order.size();
    }

    friend bool operator==(const Ordering&, const Ordering&) = default;
};

namespace layout {

// Linear: steps 0..n-1 from anchor 0. Cyclic: the anchor is the step with the
// fewest allowed candidates (the earliest on ties) and the order wraps from it
// through the last step to the step before it. No steps give an empty order.
[[nodiscard]] Ordering order_steps(std::span<const std::size_t> allowed_counts, bool cyclic);

// Refuses with `EvaluationLimit` when the edge tables or the path search need
// more evaluations than the configured budgets. With n(s) the allowed count
// of step s and p0..p(n-1) the order, the edge tables need the sum over the
// moves of n(s) x n((s+1) mod n); the path search needs as many for a linear
// phrase and n(p0) x (n(p1) + sum over i = 2..n-1 of n(p(i-1)) x n(p(i)) +
// n(p(n-1))) for a cyclic one. Sums and products saturate at the largest
// 64-bit value. `allowed_counts` must have one entry per step of the order.
[[nodiscard]] std::expected<void, ArrangementError>
check_budgets(const Ordering& ordering, std::span<const std::size_t> allowed_counts,
              const ArrangementConfig& config);

} // namespace layout
} // namespace fret_core::phrase
