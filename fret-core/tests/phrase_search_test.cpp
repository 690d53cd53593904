// The phrase solver: step order, budget checks, tie-breaking, missing routes and cancellation.
#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/search/solver.hpp>
#include <fret_core/phrase/tables/edge_tables.hpp>

#include "phrase_shapes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
namespace phrase_search_test {

using namespace fret_core::phrase;
using fret_core::CancellationTest;

// Marks a move that cannot be made. The solver treats it as a missing edge and not as a very high
// cost, so a phrase whose only paths use it has no route.
constexpr std::uint64_t none = EdgeTable::absent;
// The ceiling at which path costs and work counts stop growing. The tests also use top - 1, one
// below it, to tell a saturated value from one that still fits.
constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

// Costs are listed row by row: the row is the candidate being left, the column the one being
// entered. In a 2 by 2 table {10, 0, 50, 60} the move from 0 to 1 costs 0 and the move from 1 to 0
// costs 50. The length is not checked here, so callers must pass rows * columns values.
EdgeTable edge_table(std::size_t rows, std::size_t columns, std::vector<std::uint64_t> costs) {
    return EdgeTable{rows, columns, std::move(costs)};
}

// Every edge of every move costs `cost`.
std::vector<EdgeTable> uniform_edges(const std::vector<std::size_t>& counts,
                                     const Ordering& ordering, std::uint64_t cost) {
    std::vector<EdgeTable> edges;
    // Table s belongs to the move out of step s, wherever the search starts. A loop has one more
    // transition than a linear phrase, and the modulo lets its last table lead back to step 0:
    // counts 4, 5, 6 give tables of 4x5, 5x6 and, only when cyclic, 6x4.
    for (std::size_t s = 0; s < ordering.transitions; ++s) {
        const std::size_t rows = counts[s];
        const std::size_t columns = counts[(s + 1) % counts.size()];
        edges.push_back(
            edge_table(rows, columns, std::vector<std::uint64_t>(rows * columns, cost)));
    }
    return edges;
}

// The solver over plain tables, ordered as the planner orders them, with an
// ample budget.
std::expected<SolvedPath, ArrangementError>
solve_plain(const std::vector<std::vector<std::uint64_t>>& nodes,
            const std::vector<EdgeTable>& edges, bool cyclic) {
    // The counts come from the node layers themselves, so the ordering always agrees with the
    // nodes handed to the solver. The edge tables must already fit those sizes.
    std::vector<std::size_t> counts;
    for (const auto& layer : nodes) {
        counts.push_back(layer.size());
    }
    return solver::solve_costs(nodes, edges, layout::order_steps(counts, cyclic), 1000,
                               CancellationTest::never());
}

std::vector<std::vector<std::uint64_t>> zero_nodes(const std::vector<std::size_t>& counts) {
    std::vector<std::vector<std::uint64_t>> nodes;
    for (const std::size_t count : counts) {
        // Builds a layer of `count` zeros in place. The two arguments are a size and a fill value,
        // not two elements.
        nodes.emplace_back(count, 0);
    }
    return nodes;
}

// A cyclic search makes one pass for each candidate of its first step, so starting at the smallest
// step means the fewest passes. The order then runs on from there and wraps: counts 5, 5, 1, 5
// start at step 2 and give 2, 3, 0, 1.
TEST(OrderSteps, StartsLinearPhrasesAtZeroAndLoopsFromTheSmallestStep) {
    // The expected ordering lists the visited steps, the number of transitions and the anchor
    // step. A single cyclic step still has one transition, back to itself, while a single linear
    // step has none.
    struct Case {
        std::string name;
        std::vector<std::size_t> counts;
        bool cyclic;
        Ordering ordering;
    };
    const Case cases[] = {
        {"linear", {3, 2, 2}, false, {{0, 1, 2}, 2, 0}},
        {"cyclic 3, 2, 2: the earliest of the smallest", {3, 2, 2}, true, {{1, 2, 0}, 3, 1}},
        {"cyclic 4, 5, 6", {4, 5, 6}, true, {{0, 1, 2}, 3, 0}},
        {"cyclic with a locked step", {5, 5, 1, 5}, true, {{2, 3, 0, 1}, 4, 2}},
        {"single linear step", {7}, false, {{0}, 0, 0}},
        {"single cyclic step", {7}, true, {{0}, 1, 0}},
        {"no steps", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ordering ordering = layout::order_steps(c.counts, c.cyclic);
        EXPECT_EQ(ordering, c.ordering);
        // An empty phrase does not count as cyclic even when a loop was asked for, because it has
        // no step to anchor on.
        EXPECT_EQ(ordering.cyclic(), c.cyclic && !c.counts.empty());
    }
}

// Edge work is the sum of the table sizes: 4*5 + 5*6 = 50 when linear, and 6*4 more, 74, when
// cyclic. Path work for the loop is 4 passes of 5 + 30 + 6 = 41 pairs, 164 in all, since each pass
// holds the anchor to one candidate at both ends.
TEST(CheckBudgets, RefusesBeforeAnyWorkWhenABudgetIsTooSmall) {
    // An empty `refusal` means that the budgets suffice. Cases come in pairs around the limit: a
    // budget equal to the work is accepted, and one less is refused.
    struct Case {
        std::string name;
        std::vector<std::size_t> counts;
        bool cyclic;
        std::uint64_t edge_budget;
        std::uint64_t path_budget;
        std::optional<std::string> refusal;
    };
    // Large enough for either budget in these cases, so that only the other one can cause the
    // refusal.
    const std::uint64_t ample = max_path_search_budget;
    const Case cases[] = {
        {"linear 4, 5, 6 needs 50 edges", {4, 5, 6}, false, 50, 50, std::nullopt},
        {"linear 4, 5, 6 with 49 edges",
         {4, 5, 6},
         false,
         49,
         ample,
         "This phrase requires 50 CandidateEdges evaluations; the configured limit is 49. No "
         "candidate set was silently reduced"},
        {"linear 4, 5, 6 with 49 path pairs",
         {4, 5, 6},
         false,
         ample,
         49,
         "This phrase requires 50 PathSearch evaluations; the configured limit is 49. No "
         "candidate set was silently reduced"},
        {"cyclic 4, 5, 6 needs 74 edges and 164 pairs", {4, 5, 6}, true, 74, 164, std::nullopt},
        {"cyclic 4, 5, 6 with 73 edges",
         {4, 5, 6},
         true,
         73,
         ample,
         "This phrase requires 74 CandidateEdges evaluations; the configured limit is 73. No "
         "candidate set was silently reduced"},
        {"cyclic 4, 5, 6 with 163 pairs",
         {4, 5, 6},
         true,
         ample,
         163,
         "This phrase requires 164 PathSearch evaluations; the configured limit is 163. No "
         "candidate set was silently reduced"},
        {"edges are checked first",
         {2, 2},
         false,
         0,
         0,
         "This phrase requires 4 CandidateEdges evaluations; the configured limit is 0. No "
         "candidate set was silently reduced"},
        {"a cyclic phrase anchored on a locked step makes one pass",
         {256, 1, 256},
         true,
         256 + 256 * 256 + 256,
         1 * (256 + 256 * 256 + 256),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangementConfig config;
        config.candidate_edge_budget = c.edge_budget;
        config.path_search_budget = c.path_budget;
        const Ordering ordering = layout::order_steps(c.counts, c.cyclic);
        const auto fits = layout::check_budgets(ordering, c.counts, config);
        if (!c.refusal) {
            EXPECT_TRUE(fits.has_value()) << fits.error().message();
            // The message is read only after a refusal, so accepted cases stop here.
            continue;
        }
        ASSERT_FALSE(fits.has_value());
        EXPECT_EQ(fits.error().message(), *c.refusal);
    }
}

TEST(CheckBudgets, SaturatesInsteadOfWrapping) {
    // Far beyond any real phrase: the count stops at the largest value.
    const std::vector<std::size_t> counts = {top, top, top};
    const Ordering ordering = layout::order_steps(counts, true);
    ArrangementConfig config;
    // One below the ceiling, so that only a saturated count exceeds it. With wrapping, top * top
    // would come out as 1 and the three moves would add up to 3, which this budget would accept.
    config.candidate_edge_budget = top - 1;
    const auto fits = layout::check_budgets(ordering, counts, config);
    ASSERT_FALSE(fits.has_value());
    EXPECT_EQ(fits.error(), (ArrangementError{arrangement_error::EvaluationLimit{
                                top, ArrangementStage::CandidateEdges, top - 1}}));
}

// Works through a phrase small enough to check by hand. The linear paths cost 17 for (0, 0), 7 for
// (0, 1), 53 for (1, 0) and 63 for (1, 1).
TEST(SolveCosts, TheTwoStepExampleLinearAndCyclic) {
    const std::vector<std::vector<std::uint64_t>> nodes = {{5, 1}, {2, 2}};
    const EdgeTable forward = edge_table(2, 2, {10, 0, 50, 60});
    // Rows are step 1's candidates and columns step 0's, as this move closes the loop. It adds 100
    // whenever the two choices differ, which lifts the linear winner (0, 1) from 7 to 107 and
    // leaves (0, 0) cheapest at 17.
    const EdgeTable back = edge_table(2, 2, {0, 100, 100, 0});
    const std::vector<std::size_t> counts = {2, 2};

    const std::vector<EdgeTable> linear_edges = {forward};
    const auto linear = solver::solve_costs(nodes, linear_edges, layout::order_steps(counts, false),
                                            16, CancellationTest::never());
    ASSERT_TRUE(linear.has_value());
    // A solved path holds the choices by step, the cost and the number of pairs compared. The cost
    // here is 5 + 0 + 2, found after comparing all 2 * 2 pairs.
    EXPECT_EQ(*linear, (SolvedPath{{0, 1}, 7, 4}));

    const std::vector<EdgeTable> cyclic_edges = {forward, back};
    const Ordering loop = layout::order_steps(counts, true);
    EXPECT_EQ(loop.anchor, 0u);
    const auto cyclic =
        solver::solve_costs(nodes, cyclic_edges, loop, 16, CancellationTest::never());
    ASSERT_TRUE(cyclic.has_value());
    // Eight evaluations are two passes of four pairs: two leaving the fixed anchor candidate and
    // two returning to it.
    EXPECT_EQ(*cyclic, (SolvedPath{{0, 0}, 17, 8}));

    // The second pass alone (anchor candidate 1) would find 63.
    const std::vector<std::vector<std::uint64_t>> anchored_on_one = {{1}, {2, 2}};
    // These are row 1 of `forward` and column 1 of `back`, the parts that anchor candidate 1 can
    // use. The best loop is 1 + 60 + 2 + 0 = 63.
    const std::vector<EdgeTable> from_one = {edge_table(1, 2, {50, 60}),
                                             edge_table(2, 1, {100, 0})};
    const auto second_pass = solver::solve_costs(
        anchored_on_one, from_one, layout::order_steps(std::vector<std::size_t>{1, 2}, true), 16,
        CancellationTest::never());
    ASSERT_TRUE(second_pass.has_value());
    EXPECT_EQ(second_pass->cost, 63u);
}

// Ties the solver's own count to the numbers the budget check computes beforehand: 50 linear and
// 164 cyclic. This equality needs tables without absent edges, because unreachable candidates save
// work.
TEST(SolveCosts, CountsExactlyThePreCheckedWork) {
    const std::vector<std::size_t> counts = {4, 5, 6};
    for (const bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic ? "cyclic" : "linear");
        const Ordering ordering = layout::order_steps(counts, cyclic);
        const auto path =
            solver::solve_costs(zero_nodes(counts), uniform_edges(counts, ordering, 1), ordering,
                                1000, CancellationTest::never());
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->evaluations, cyclic ? 164u : 50u);
        // Nodes cost nothing and each edge costs 1, so the cost is simply the number of
        // transitions. As all paths tie, the choices also show that the earliest candidates win.
        EXPECT_EQ(path->cost, cyclic ? 3u : 2u);
        EXPECT_EQ(path->choices, (std::vector<std::uint64_t>{0, 0, 0}));
    }
}

// Ties must resolve the same way each time, or equal-cost phrases would get changing answers. The
// last two cases share their first table yet choose opposite paths: linear ties are decided from
// the last step, cyclic ones by the anchor first.
TEST(SolveCosts, BreaksTiesTowardTheEarliestEntryOfEachComparison) {
    struct Case {
        std::string name;
        std::vector<std::vector<std::uint64_t>> nodes;
        std::vector<EdgeTable> edges;
        bool cyclic;
        std::vector<std::uint64_t> choices;
    };
    const Case cases[] = {
        {"every path equal",
         {{0, 0, 0}, {0, 0, 0}},
         {edge_table(3, 3, std::vector<std::uint64_t>(9, 0))},
         false,
         {0, 0}},
        // (0, 1) and (1, 0) both cost 0: the final layer's earliest entry is
        // compared first, then the earliest previous entry that reaches it.
        {"the last step's earliest candidate decides first",
         {{0, 0}, {0, 0}},
         {edge_table(2, 2, {1, 0, 0, 1})},
         false,
         {1, 0}},
        // Pass 0 (anchor 0) and pass 1 (anchor 1) both find 0: the earlier
        // pass is kept.
        {"the earlier cyclic pass is kept",
         {{0, 0}, {0, 0}},
         {edge_table(2, 2, {1, 0, 0, 1}), edge_table(2, 2, {1, 0, 0, 1})},
         true,
         {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = solve_plain(c.nodes, c.edges, c.cyclic);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->choices, c.choices);
        EXPECT_EQ(path->cost, 0u);
    }
}

// The expected evaluation counts show what is counted. A pair with an absent edge still counts,
// giving 4 in the first case, but pairs leaving an unreachable candidate do not: the one-candidate
// loop counts 2 + 1 = 3 and not 4.
TEST(SolveCosts, SkipsAbsentEdgesAndReportsWhenNoRouteRemains) {
    struct Case {
        std::string name;
        std::vector<std::vector<std::uint64_t>> nodes;
        std::vector<EdgeTable> edges;
        bool cyclic;
        std::optional<SolvedPath> path;
    };
    // Tables stay indexed by step even when the search starts elsewhere. In the loop case step 1
    // is the anchor, so the path takes 3 from the second table and then 4 from the first, 7 in
    // total. A path whose cost saturates at top is still a valid route.
    const Case cases[] = {
        {"the cheap edge is absent",
         {{0, 0}, {0, 0}},
         {edge_table(2, 2, {none, 9, 9, 8})},
         false,
         SolvedPath{{1, 1}, 8, 4}},
        {"no edge at all", {{0, 0}, {0}}, {edge_table(2, 1, {none, none})}, false, std::nullopt},
        {"a dead end before the last step",
         {{0}, {0}, {0}},
         {edge_table(1, 1, {none}), edge_table(1, 1, {0})},
         false,
         std::nullopt},
        {"no way back to the anchor",
         {{0}, {0}},
         {edge_table(1, 1, {0}), edge_table(1, 1, {none})},
         true,
         std::nullopt},
        // The anchor is step 1 (one candidate); only step 0's candidate 1
        // connects both ways.
        {"a loop through the one connected candidate",
         {{0, 0}, {0}},
         {edge_table(2, 1, {0, 4}), edge_table(1, 2, {none, 3})},
         true,
         SolvedPath{{1, 0}, 7, 3}},
        {"costs saturate instead of wrapping",
         {{top - 1}, {top - 1}},
         {edge_table(1, 1, {5})},
         false,
         SolvedPath{{0, 0}, top, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = solve_plain(c.nodes, c.edges, c.cyclic);
        // No expected path means that the solver must report an error, not an empty or partial
        // path.
        if (!c.path) {
            ASSERT_FALSE(path.has_value());
            EXPECT_EQ(path.error().message(),
                      "No route satisfies the supplied physical transition constraints");
            continue;
        }
        ASSERT_TRUE(path.has_value()) << path.error().message();
        EXPECT_EQ(*path, *c.path);
    }
}

TEST(SolveCosts, StopsAtItsBudgetAndOnCancellation) {
    const std::vector<std::vector<std::uint64_t>> nodes = {{5, 1}, {2, 2}};
    const std::vector<EdgeTable> edges = {edge_table(2, 2, {10, 0, 50, 60})};
    const Ordering ordering = layout::order_steps(std::vector<std::size_t>{2, 2}, false);

    // The phrase needs four pairs, so a budget of 3 runs out during the search. The solver
    // enforces this limit itself, apart from the check made beforehand.
    const auto short_budget =
        solver::solve_costs(nodes, edges, ordering, 3, CancellationTest::never());
    ASSERT_FALSE(short_budget.has_value());
    EXPECT_EQ(short_budget.error().message(),
              "Phrase arrangement reached the PathSearch budget (3/3); no partial result was "
              "applied");

    // One poll before the pass and one before each of the four pairs.
    for (int stale_from = 1; stale_from <= 5; ++stale_from) {
        SCOPED_TRACE(stale_from);
        int polls = 0;
        // Counts its own calls and asks to stop from call number `stale_from` on. The later check
        // on `polls` proves that the solver does not poll again after being told to stop.
        const auto stale = [&] {
            return ++polls >= stale_from;
        };
        const auto cancelled = solver::solve_costs(nodes, edges, ordering, 16, stale);
        ASSERT_FALSE(cancelled.has_value());
        EXPECT_EQ(cancelled.error().message(), "Phrase arrangement was cancelled");
        EXPECT_EQ(polls, stale_from);
    }
    int polls = 0;
    const auto counting = [&] {
        // Would cancel on a sixth poll, so success together with a count of 5 shows that no poll
        // follows the last pair.
        return ++polls > 5;
    };
    EXPECT_TRUE(solver::solve_costs(nodes, edges, ordering, 16, counting).has_value());
    EXPECT_EQ(polls, 5);
}

} // namespace phrase_search_test
} // namespace
