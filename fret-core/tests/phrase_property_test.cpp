// The planner against exhaustive search on small random phrases.
#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/optimizer/drive.hpp>
#include <fret_core/phrase/plan/scoring.hpp>
#include <fret_core/phrase/search/solver.hpp>

#include "phrase_shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {
namespace phrase_property_test {

using namespace fret_core::phrase;
using fret_core::CancellationTest;
using fret_core::StringState;
using fret_core::StringStates;

// Portable draws: the raw engine output is fixed by the standard.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    std::size_t below(std::size_t bound) { return engine_() % bound; }
    bool one_in(std::size_t n) { return below(n) == 0; }

private:
    std::mt19937 engine_;
};

StringStates random_states(Draw& draw) {
    StringStates states{};
    for (StringState& state : states) {
        const std::size_t kind = draw.below(4);
        state = kind == 0   ? StringState::muted()
                : kind == 1 ? StringState::open()
                            : StringState::fretted(static_cast<std::uint8_t>(1 + draw.below(7)));
    }
    return states;
}

// The order in which the search prefers one of two equal-cost choices: the
// anchor's choice first, then the visited steps from the last one backward
// (each layer keeps its earliest cheapest predecessor, the final layer its
// earliest cheapest entry, and the cyclic passes the earliest anchor).
std::vector<std::uint64_t> preference_key(const std::vector<std::uint64_t>& choices,
                                          const Ordering& ordering) {
    const std::vector<std::size_t>& order = ordering.order;
    std::vector<std::uint64_t> key;
    if (ordering.cyclic()) {
        key.push_back(choices[order[0]]);
        for (std::size_t i = order.size(); i-- > 1;) {
            key.push_back(choices[order[i]]);
        }
        return key;
    }
    for (std::size_t i = order.size(); i-- > 0;) {
        key.push_back(choices[order[i]]);
    }
    return key;
}

struct Best {
    std::uint64_t cost = 0;
    std::vector<std::uint64_t> choices;
    std::vector<std::uint64_t> key;
};

// Keeps the cheapest choice, and of equal costs the one the search prefers.
void offer(std::optional<Best>& best, std::uint64_t cost, const std::vector<std::uint64_t>& choices,
           const Ordering& ordering) {
    std::vector<std::uint64_t> key = preference_key(choices, ordering);
    if (!best || cost < best->cost || (cost == best->cost && key < best->key)) {
        best = Best{cost, choices, std::move(key)};
    }
}

// Calls `visit` with every choice of one entry of `options[s]` per step.
template <typename Visit>
void for_each_choice(const std::vector<std::vector<std::uint64_t>>& options, Visit visit) {
    std::vector<std::size_t> at(options.size(), 0);
    std::vector<std::uint64_t> choices(options.size());
    while (true) {
        for (std::size_t s = 0; s < options.size(); ++s) {
            choices[s] = options[s][at[s]];
        }
        visit(choices);
        std::size_t s = 0;
        while (s < options.size() && ++at[s] == options[s].size()) {
            at[s++] = 0;
        }
        if (s == options.size()) {
            return;
        }
    }
}

// Plain cost tables for the solver, drawn at random.
struct PlainTables {
    std::vector<std::size_t> counts;
    std::vector<std::vector<std::uint64_t>> nodes;
    Ordering ordering;
    std::vector<EdgeTable> edges;
    bool with_gaps = false;
};

// Draws are below these bounds: steps (`fewest_steps` + a draw), positions
// (1 + a draw), node costs and edge costs. Half the tables are cyclic, and
// half have gaps: one edge in `gap_odds` absent.
struct TableRanges {
    std::size_t fewest_steps = 0;
    std::size_t steps = 0;
    std::size_t positions = 0;
    std::size_t node = 0;
    std::size_t edge = 0;
    std::size_t gap_odds = 0;
};

PlainTables random_tables(Draw& draw, const TableRanges& ranges) {
    const std::size_t n = ranges.fewest_steps + draw.below(ranges.steps);
    const bool cyclic = draw.one_in(2);
    PlainTables tables;
    tables.with_gaps = draw.one_in(2);
    tables.counts.resize(n);
    tables.nodes.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
        tables.counts[s] = 1 + draw.below(ranges.positions);
        for (std::size_t p = 0; p < tables.counts[s]; ++p) {
            tables.nodes[s].push_back(draw.below(ranges.node));
        }
    }
    tables.ordering = layout::order_steps(tables.counts, cyclic);
    for (std::size_t s = 0; s < tables.ordering.transitions; ++s) {
        EdgeTable table{tables.counts[s], tables.counts[(s + 1) % n], {}};
        for (std::size_t e = 0; e < table.rows * table.columns; ++e) {
            table.costs.push_back(tables.with_gaps && draw.one_in(ranges.gap_odds)
                                      ? EdgeTable::absent
                                      : draw.below(ranges.edge));
        }
        tables.edges.push_back(std::move(table));
    }
    return tables;
}

TEST(PhraseProperty, TheOptimizerFindsTheExhaustiveMinimumAndItsPreferredChoice) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draw draw(seed);
        // A small pool of shapes makes equal costs common.
        std::vector<fret_core::SoundingShape> pool;
        for (std::size_t i = 0; i < 2 + draw.below(4); ++i) {
            pool.push_back(fret_core::sounding(random_states(draw)));
        }
        std::vector<PhraseStep> steps(1 + draw.below(4));
        for (PhraseStep& step : steps) {
            const std::size_t count = 1 + draw.below(4);
            for (std::size_t c = 0; c < count; ++c) {
                step.candidates.push_back(pool[draw.below(pool.size())]);
            }
            if (draw.one_in(5)) {
                step.locked = draw.below(count);
            }
        }
        ArrangementConfig config;
        config.cyclic = draw.one_in(2);

        std::vector<std::vector<std::uint64_t>> options;
        std::vector<std::size_t> counts;
        for (const PhraseStep& step : steps) {
            std::vector<std::uint64_t> allowed;
            for (std::uint64_t c = 0; c < step.candidates.size(); ++c) {
                if (!step.locked || *step.locked == c) {
                    allowed.push_back(c);
                }
            }
            counts.push_back(allowed.size());
            options.push_back(std::move(allowed));
        }
        const Ordering ordering = layout::order_steps(counts, config.cyclic);
        std::optional<Best> best;
        for_each_choice(options, [&](const std::vector<std::uint64_t>& choices) {
            const auto scored = scoring::score_assignment(steps, choices, config);
            ASSERT_TRUE(scored.has_value()) << scored.error().message();
            offer(best, scored->total_cost, choices, ordering);
        });
        ASSERT_TRUE(best.has_value());

        const auto plan = optimizer::drive(steps, config, CancellationTest::never(), 64);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        EXPECT_EQ(plan->total_cost, best->cost);
        EXPECT_EQ(plan->chosen, best->choices);

        // Budgets of exactly the reported work suffice; one less is refused
        // before any work.
        if (steps.size() > 1) {
            ArrangementConfig exact = config;
            exact.candidate_edge_budget = plan->edge_evaluations;
            exact.path_search_budget = plan->path_evaluations;
            EXPECT_EQ(optimizer::drive(steps, exact, CancellationTest::never(), 64), plan);
            ArrangementConfig short_edges = exact;
            short_edges.candidate_edge_budget -= 1;
            const auto refused =
                optimizer::drive(steps, short_edges, CancellationTest::never(), 64);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().kind(), ArrangementErrorKind::EvaluationLimit);
        }
    }
}

TEST(PhraseProperty, TheSolverFindsTheExhaustiveMinimumOverPlainTables) {
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draw draw(seed);
        const PlainTables tables = random_tables(
            draw,
            {.fewest_steps = 1, .steps = 5, .positions = 4, .node = 3, .edge = 3, .gap_odds = 4});
        const auto& [counts, nodes, ordering, edges, with_gaps] = tables;
        const std::size_t n = counts.size();
        std::vector<std::vector<std::uint64_t>> options(n);
        for (std::size_t s = 0; s < n; ++s) {
            for (std::size_t p = 0; p < counts[s]; ++p) {
                options[s].push_back(p);
            }
        }

        std::optional<Best> best;
        for_each_choice(options, [&](const std::vector<std::uint64_t>& choices) {
            std::uint64_t cost = 0;
            for (std::size_t s = 0; s < n; ++s) {
                cost += nodes[s][choices[s]];
            }
            for (std::size_t s = 0; s < ordering.transitions; ++s) {
                const auto edge = edges[s].at(choices[s], choices[(s + 1) % n]);
                if (!edge) {
                    return;
                }
                cost += *edge;
            }
            offer(best, cost, choices, ordering);
        });

        const auto path =
            solver::solve_costs(nodes, edges, ordering, 1'000'000, CancellationTest::never());
        if (!best) {
            ASSERT_FALSE(path.has_value());
            EXPECT_EQ(path.error().kind(), ArrangementErrorKind::NoRoute);
            continue;
        }
        ASSERT_TRUE(path.has_value()) << path.error().message();
        EXPECT_EQ(path->cost, best->cost);
        EXPECT_EQ(path->choices, best->choices);

        if (!with_gaps) {
            // Without gaps the search does exactly the pre-checked work.
            ArrangementConfig config;
            config.candidate_edge_budget = max_candidate_edge_budget;
            config.path_search_budget = path->evaluations;
            EXPECT_TRUE(layout::check_budgets(ordering, counts, config).has_value());
            if (path->evaluations > 0) {
                config.path_search_budget = path->evaluations - 1;
                EXPECT_FALSE(layout::check_budgets(ordering, counts, config).has_value());
            }
        }
    }
}

// Raising every cost of one step by the same amount raises every path by it
// and changes nothing else, so the search must answer alike whether its
// costs are small or far past 32 bits: random tables of up to twenty
// positions a step (whole groups of four and the rest), with and without
// gaps, the costs of one step raised to just below 2^30 for the whole path,
// to 2^30, and by 2^40.
TEST(PhraseProperty, TheSolverAnswersAlikeWhateverTheRangeOfItsCosts) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draw draw(seed);
        const PlainTables tables = random_tables(draw, {.fewest_steps = 2,
                                                        .steps = 11,
                                                        .positions = 20,
                                                        .node = 5,
                                                        .edge = 40,
                                                        .gap_odds = 3});
        const auto& [counts, nodes, ordering, edges, with_gaps] = tables;
        const std::size_t n = counts.size();
        // The most any path can cost.
        std::uint64_t largest_path = 0;
        for (const std::vector<std::uint64_t>& costs : nodes) {
            largest_path += *std::max_element(costs.begin(), costs.end());
        }
        for (const EdgeTable& table : edges) {
            std::uint64_t largest = 0;
            for (const std::uint64_t cost : table.costs) {
                largest = cost == EdgeTable::absent ? largest : std::max(largest, cost);
            }
            largest_path += largest;
        }
        const auto path =
            solver::solve_costs(nodes, edges, ordering, 64'000'000, CancellationTest::never());

        const std::uint64_t narrow_limit = std::uint64_t{1} << 30;
        const std::size_t raised_step = draw.below(n);
        for (const std::uint64_t raise : {narrow_limit - 1 - largest_path,
                                          narrow_limit - largest_path, std::uint64_t{1} << 40}) {
            SCOPED_TRACE("raised by " + std::to_string(raise));
            std::vector<std::vector<std::uint64_t>> raised = nodes;
            for (std::uint64_t& cost : raised[raised_step]) {
                cost += raise;
            }
            const auto raised_path =
                solver::solve_costs(raised, edges, ordering, 64'000'000, CancellationTest::never());
            if (!path) {
                ASSERT_FALSE(raised_path.has_value());
                EXPECT_EQ(raised_path.error(), path.error());
                continue;
            }
            ASSERT_TRUE(raised_path.has_value()) << raised_path.error().message();
            EXPECT_EQ(raised_path->cost, path->cost + raise);
            EXPECT_EQ(raised_path->choices, path->choices);
            EXPECT_EQ(raised_path->evaluations, path->evaluations);
        }
    }
}

} // namespace phrase_property_test
} // namespace
