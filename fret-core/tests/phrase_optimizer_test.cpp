// The phrase optimizer: exact evaluation counts, locks, ties, cyclic plans, refusals and
// cancellation.
#include <fret_core/phrase/layout/ordering.hpp>
#include <fret_core/phrase/optimizer/drive.hpp>
#include <fret_core/phrase/plan/scoring.hpp>
#include <fret_core/phrase/tables/candidate_tables.hpp>
#include <fret_core/phrase/tables/edge_tables.hpp>
#include <fret_core/phrase/transition/phrase_transition.hpp>

#include "phrase_shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace phrase_optimizer_test {

using namespace fret_core::phrase;
using namespace fret_core::notation;
using fret_core::CancellationTest;
using fret_core::sounding;
using fret_core::SoundingShape;
using fret_core::StringStates;

// Runs the phrase optimizer over small hand-built phrases and compares its choices, costs, work
// counts and refusal sentences with values worked out beforehand. The fingerings below become
// candidates through step_of and pool_step, and plan_of hands the steps to optimizer::drive; tests
// that need another step limit or a cancelling callback call drive themselves. Two further groups
// enter below drive: the edge table test profiles, orders and builds in that sequence, and the
// score_assignment tests price a given selection without a search. Steps and candidates count from
// zero in code but from one in messages.
constexpr StringStates c_major = {x, f(3), f(2), o, f(1), o};
constexpr StringStates a_minor = {x, o, f(2), f(2), f(1), o};
constexpr StringStates g_major = {f(3), f(2), o, o, o, f(3)};
constexpr StringStates d_major = {x, x, o, f(2), f(3), f(2)};
constexpr StringStates e_minor = {o, f(2), f(2), o, o, o};
constexpr StringStates f_barre = {f(1), f(3), f(3), f(2), f(1), f(1)};
constexpr StringStates c_barre = {x, f(3), f(5), f(5), f(5), f(3)};
constexpr StringStates g_barre = {f(3), f(5), f(5), f(4), f(3), f(3)};

// pool_step takes a prefix of this list, so its order decides which shapes a step gets. The eight
// entries differ, which keeps the candidates of one step distinct up to a count of eight.
const std::vector<StringStates> shape_pool = {c_major, a_minor, g_major, d_major,
                                              e_minor, f_barre, c_barre, g_barre};

// `locked` is a zero-based index into `shapes` in the order given. It is stored without a range
// check, so keeping it below the number of shapes is up to the caller.
PhraseStep step_of(std::initializer_list<StringStates> shapes,
                   std::optional<std::uint64_t> locked = std::nullopt) {
    PhraseStep step{locked, {}};
    for (const StringStates& states : shapes) {
        step.candidates.push_back(sounding(states));
    }
    return step;
}

// A step with the first `count` shapes of the pool.
PhraseStep pool_step(std::size_t count) {
    PhraseStep step;
    for (std::size_t i = 0; i < count; ++i) {
        // Past eight the pool starts over and shapes repeat; the tests here ask for at most six.
        step.candidates.push_back(sounding(shape_pool[i % shape_pool.size()]));
    }
    return step;
}

// Two steps of two candidates: C or G, then Am or Em.
std::vector<PhraseStep> two_by_two() {
    // C and Am have to stay first in their steps: the edge table test reads entry (0, 0) and
    // expects the 34 of exactly that move.
    return {step_of({c_major, g_major}), step_of({a_minor, e_minor})};
}

// Returns a fresh config on each call, so a test can change the budgets of its own copy without
// touching another's.
ArrangementConfig cyclic_config() {
    ArrangementConfig config;
    config.cyclic = true;
    return config;
}

// Drives with the full step limit and no cancellation. The result may hold a refusal instead of a
// plan, so callers check has_value() before they read from it.
std::expected<ArrangementPlan, ArrangementError> plan_of(const std::vector<PhraseStep>& steps,
                                                         const ArrangementConfig& config = {}) {
    return optimizer::drive(steps, config, CancellationTest::never(), max_phrase_steps);
}

// The work depends only on how many candidates each step allows, not on the shapes, so the
// expected counts can be worked out by hand from the step sizes.
TEST(Optimizer, CountsExactlyThePreCheckedEvaluations) {
    // In a line of 4, 5 and 6 candidates both stages look at 4 x 5 + 5 x 6 = 50 pairs. A budget
    // equal to the need must pass; RefusesWhatItCannotPlan holds the other side of the boundary,
    // one less.
    ArrangementConfig exact_linear;
    exact_linear.candidate_edge_budget = 50;
    exact_linear.path_search_budget = 50;
    ArrangementConfig exact_cyclic = cyclic_config();
    // The closing move from the last step to the first adds 6 x 4 = 24 edges to the 50.
    exact_cyclic.candidate_edge_budget = 74;
    // The cyclic search makes one pass per candidate of its anchor step. Anchored on the step of
    // four, a pass costs 5 + 5 x 6 + 6 = 41 pairs, and four passes make 164.
    exact_cyclic.path_search_budget = 164;
    const std::vector<PhraseStep> four_five_six = {pool_step(4), pool_step(5), pool_step(6)};
    struct Case {
        std::string name;
        std::vector<PhraseStep> steps;
        ArrangementConfig config;
        std::uint64_t edges;
        std::uint64_t paths;
        std::size_t transitions;
    };
    // Two cyclic steps have a move there and a move back, 2 x 2 edges each, so 8 edges. The search
    // makes two passes of 2 + 2 pairs, which gives 8 again.
    const Case cases[] = {
        {"2 x 2 linear", two_by_two(), {}, 4, 4, 1},
        {"2 x 2 cyclic", two_by_two(), cyclic_config(), 8, 8, 2},
        {"4, 5, 6 linear within exact budgets", four_five_six, exact_linear, 50, 50, 2},
        {"4, 5, 6 cyclic within exact budgets", four_five_six, exact_cyclic, 74, 164, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = plan_of(c.steps, c.config);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        EXPECT_EQ(plan->edge_evaluations, c.edges);
        EXPECT_EQ(plan->path_evaluations, c.paths);
        EXPECT_EQ(plan->transitions.size(), c.transitions);
        EXPECT_EQ(plan->cyclic, c.config.cyclic);
    }
}

// One candidate per step leaves the search no choice, so the costs, hands and moves of the plan
// can be rebuilt from the profiles and compared.
TEST(Optimizer, AssemblesThePlanOfTheChosenPath) {
    const std::vector<PhraseStep> steps = {step_of({c_major}), step_of({a_minor}),
                                           step_of({g_major})};
    const Weights weights;
    std::vector<CandidateProfile> profiles;
    // Built in the order of `steps`, so a step number also indexes its profile; the pairs in
    // `moves` rely on that.
    for (const StringStates& states : {c_major, a_minor, g_major}) {
        profiles.push_back(CandidateProfile::build(sounding(states), weights));
    }
    for (const bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic ? "cyclic" : "linear");
        ArrangementConfig config;
        config.cyclic = cyclic;
        const auto plan = plan_of(steps, config);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        EXPECT_EQ(plan->chosen, (std::vector<std::uint64_t>{0, 0, 0}));
        EXPECT_EQ(plan->static_costs, (std::vector<std::uint64_t>{5, 4, 4}));
        EXPECT_EQ(plan->hands[0], HandSummary::of(profiles[0]));
        EXPECT_EQ(plan->hands[2], HandSummary::of(profiles[2]));

        std::vector<std::pair<std::uint64_t, std::uint64_t>> moves = {{0, 1}, {1, 2}};
        if (cyclic) {
            moves.emplace_back(2, 0);
        }
        ASSERT_EQ(plan->transitions.size(), moves.size());
        // The three static costs come to 13; the loop adds the cost of each move, including the
        // closing one when the phrase is cyclic.
        std::uint64_t total = 5 + 4 + 4;
        for (std::size_t m = 0; m < moves.size(); ++m) {
            PhraseTransition expected = PhraseTransition::build(profiles[moves[m].first],
                                                                profiles[moves[m].second], weights);
            // build is given two profiles and no step numbers, so the indexes have to be set
            // before whole transitions are compared.
            expected.from_step = moves[m].first;
            expected.to_step = moves[m].second;
            EXPECT_EQ(plan->transitions[m], expected);
            total += expected.cost();
        }
        // The move from C to Am is also pinned as a plain number. The loop above gets its expected
        // costs from PhraseTransition::build itself and would follow a change in the measurement
        // unnoticed.
        EXPECT_EQ(plan->transitions[0].cost(), 34u);
        EXPECT_EQ(plan->total_cost, total);
    }
}

// A lone step has no neighbour to move to, so it needs no edge or path evaluations and budgets of
// zero must not refuse it.
TEST(Optimizer, ASingleStepTakesItsCheapestAllowedShapeWhateverTheBudgets) {
    ArrangementConfig no_budget;
    no_budget.candidate_edge_budget = 0;
    no_budget.path_search_budget = 0;
    ArrangementConfig cyclic_no_budget = no_budget;
    cyclic_no_budget.cyclic = true;
    struct Case {
        std::string name;
        PhraseStep step;
        ArrangementConfig config;
        std::uint64_t chosen;
        std::uint64_t cost;
    };
    // The static costs are 7 for the F barre, 5 for C and 4 for both G and Am. In the tie, G at
    // index 1 and Am at index 2 both cost 4 and the lower index wins; the lock keeps the F barre
    // at 7 although a 4 is on offer.
    const Case cases[] = {
        {"cheapest by static cost", step_of({f_barre, c_major, a_minor}), no_budget, 2, 4},
        {"the first of equal costs", step_of({f_barre, g_major, a_minor}), no_budget, 1, 4},
        {"locked", step_of({f_barre, c_major, a_minor}, 0), no_budget, 0, 7},
        {"cyclic", step_of({f_barre, c_major, a_minor}), cyclic_no_budget, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = plan_of({c.step}, c.config);
        ASSERT_TRUE(plan.has_value()) << plan.error().message();
        EXPECT_EQ(plan->chosen, std::vector<std::uint64_t>{c.chosen});
        EXPECT_EQ(plan->total_cost, c.cost);
        EXPECT_EQ(plan->edge_evaluations, 0u);
        EXPECT_EQ(plan->path_evaluations, 0u);
        if (c.config.cyclic) {
            // The cyclic form still reports one move, from the step to itself. Its terms are all
            // zero, which is why the total stays at the static cost of 4.
            ASSERT_EQ(plan->transitions.size(), 1u);
            EXPECT_EQ(plan->transitions[0].from_step, 0u);
            EXPECT_EQ(plan->transitions[0].to_step, 0u);
            EXPECT_EQ(plan->transitions[0].terms, TransitionTerms{});
        } else {
            EXPECT_TRUE(plan->transitions.empty());
        }
    }
}

TEST(Optimizer, HonoursLocksEvenWhenAnotherChoiceIsCheaper) {
    // Staying on C beats starting from the F barre, so the free plan takes index 0. The lock to
    // index 1 below therefore has to overrule the search, not merely agree with it.
    const std::vector<PhraseStep> free = {step_of({c_major, f_barre}), step_of({c_major})};
    const auto unlocked = plan_of(free);
    ASSERT_TRUE(unlocked.has_value());
    EXPECT_EQ(unlocked->chosen, (std::vector<std::uint64_t>{0, 0}));

    const std::vector<PhraseStep> locked = {step_of({c_major, f_barre}, 1), step_of({c_major})};
    const auto forced = plan_of(locked);
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(forced->chosen, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_GT(forced->total_cost, unlocked->total_cost);
    // Edges are counted over the allowed candidates only: the lock leaves 1 x 1 pairs where the
    // free phrase has 2 x 1.
    EXPECT_EQ(forced->edge_evaluations, 1u);
}

// With four identical shapes every path costs the same, so only the tie rule decides: the lowest
// index at each step.
TEST(Optimizer, EqualShapesGiveTheFirstCandidatesAndTheSamePlanEveryTime) {
    const std::vector<PhraseStep> steps = {step_of({g_major, g_major}),
                                           step_of({g_major, g_major})};
    for (const ArrangementConfig& config : {ArrangementConfig{}, cyclic_config()}) {
        const auto first = plan_of(steps, config);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->chosen, (std::vector<std::uint64_t>{0, 0}));
        for (int run = 0; run < 3; ++run) {
            // Compares the complete result, costs and work counts included, not just the choices.
            EXPECT_EQ(plan_of(steps, config), first);
        }
    }
}

// The last step has a single candidate while the others have two, which gives the cyclic search an
// anchor that needs only one pass.
TEST(Optimizer, ACyclicPlanCostsTheMoveBackToTheFirstStep) {
    const std::vector<PhraseStep> steps = {step_of({c_major, c_barre}), step_of({g_major, g_barre}),
                                           step_of({d_major})};
    const auto linear = plan_of(steps);
    const auto cyclic = plan_of(steps, cyclic_config());
    ASSERT_TRUE(linear.has_value());
    ASSERT_TRUE(cyclic.has_value());
    ASSERT_EQ(cyclic->transitions.size(), 3u);
    const PhraseTransition& closing = cyclic->transitions.back();
    EXPECT_EQ(closing.from_step, 2u);
    EXPECT_EQ(closing.to_step, 0u);
    // Adds up static costs and moves from the plan's own lists, so a closing move that was
    // reported but not charged, or charged but not reported, breaks the equality.
    std::uint64_t sum = 0;
    for (const std::uint64_t cost : cyclic->static_costs) {
        sum += cost;
    }
    for (const PhraseTransition& move : cyclic->transitions) {
        sum += move.cost();
    }
    EXPECT_EQ(cyclic->total_cost, sum);
    // Any selection costs as much in the cycle as in the line plus its closing move, and costs are
    // unsigned. The cheapest cycle can therefore not fall below the cheapest line.
    EXPECT_GE(cyclic->total_cost, linear->total_cost);
    // The cyclic phrase is anchored on the one-candidate step: one pass of
    // 2 + 2 x 2 + 2 pairs.
    EXPECT_EQ(cyclic->path_evaluations, 8u);
}

TEST(Optimizer, RefusesWhatItCannotPlan) {
    // The lock on candidate 0 rules the broken candidate 1 out of any plan, yet the phrase is
    // still refused: candidates are validated whether or not they are eligible.
    std::vector<PhraseStep> broken_second = {step_of({c_major, a_minor}, 0)};
    broken_second[0].candidates[1].pitches[1].reset(); // `Open` without a pitch
    std::vector<PhraseStep> locked_past = {pool_step(2), pool_step(2), pool_step(4)};
    // The step has candidates 0 to 3, so 4 is the first index past the end; the message shows it
    // as voicing 5.
    locked_past[2].locked = 4;
    ArrangementConfig edge_49;
    // One below the 50 edges this phrase needs. The cyclic config below does the same with 163
    // against 164 pairs.
    edge_49.candidate_edge_budget = 49;
    ArrangementConfig cyclic_path_163 = cyclic_config();
    cyclic_path_163.path_search_budget = 163;
    ArrangementConfig no_budget;
    no_budget.candidate_edge_budget = 0;
    no_budget.path_search_budget = 0;
    ArrangementConfig over_bounds;
    over_bounds.path_search_budget = max_path_search_budget + 1;

    // The step limit varies by case, so this test calls drive directly instead of plan_of.
    struct Case {
        std::string name;
        std::vector<PhraseStep> steps;
        ArrangementConfig config;
        std::uint64_t step_limit;
        std::string refusal;
    };
    // A phrase over the limit of 64 gets the plain sentence, one over a smaller limit the
    // \"constrained\" one. Where both budgets are zero, the edge stage is the one reported. The
    // budget refusals name the full need, so it is known before any budget is used up.
    const Case cases[] = {
        {"no steps", {}, {}, 64, "Add a progression step before arranging"},
        {"65 steps",
         std::vector<PhraseStep>(65, pool_step(1)),
         {},
         64,
         "A phrase has 65 steps; the limit is 64"},
        {"3 steps under a limit of 2",
         std::vector<PhraseStep>(3, pool_step(1)),
         {},
         2,
         "A constrained phrase has 3 steps; the limit is 2"},
        {"budgets out of bounds",
         {pool_step(1)},
         over_bounds,
         64,
         "Arrangement budgets exceed their supported bounds"},
        {"a locked voicing that does not exist",
         locked_past,
         {},
         64,
         "The locked voicing 5 does not exist at step 3"},
        {"an inconsistent candidate excluded by the lock",
         broken_second,
         {},
         64,
         "Step 1, voicing 2: String frets and sounding pitches disagree or exceed their range"},
        {"two steps without budgets",
         {pool_step(2), pool_step(2)},
         no_budget,
         64,
         "This phrase requires 4 CandidateEdges evaluations; the configured limit is 0. No "
         "candidate set was silently reduced"},
        {"linear 4, 5, 6 over 49 edges",
         {pool_step(4), pool_step(5), pool_step(6)},
         edge_49,
         64,
         "This phrase requires 50 CandidateEdges evaluations; the configured limit is 49. No "
         "candidate set was silently reduced"},
        {"cyclic 4, 5, 6 over 163 pairs",
         {pool_step(4), pool_step(5), pool_step(6)},
         cyclic_path_163,
         64,
         "This phrase requires 164 PathSearch evaluations; the configured limit is 163. No "
         "candidate set was silently reduced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan =
            optimizer::drive(c.steps, c.config, CancellationTest::never(), c.step_limit);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error().message(), c.refusal);
    }
}

// Checks both how often drive asks and that it stops at the first yes, wherever in the run that
// comes.
TEST(Optimizer, PollsForCancellationBeforeEveryUnitOfWork) {
    const std::vector<PhraseStep> steps = two_by_two();
    struct Case {
        std::string name;
        ArrangementConfig config;
        // Start, 4 profiles, the edges, the passes, the pairs, the moves.
        int polls;
    };
    // The terms follow the order listed above. The linear phrase has 4 edges, 1 pass, 4 pairs and
    // 1 move, 15 polls in all; the cyclic one has 8, 2, 8 and 2, which makes 25.
    const Case cases[] = {
        {"linear", {}, 1 + 4 + 4 + 1 + 4 + 1},
        {"cyclic", cyclic_config(), 1 + 4 + 8 + 2 + 8 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int polls = 0;
        const auto counting = [&] {
            ++polls;
            return false;
        };
        ASSERT_TRUE(optimizer::drive(steps, c.config, counting, 64).has_value());
        EXPECT_EQ(polls, c.polls);
        // Cancels at each poll in turn, from the first to the last, so no stage can ignore the
        // answer it gets.
        for (int stale_from = 1; stale_from <= c.polls; ++stale_from) {
            SCOPED_TRACE(stale_from);
            int asked = 0;
            // Counts the question before answering and keeps saying yes from then on. If drive
            // asked again after a yes, `asked` would end above `stale_from`.
            const auto stale = [&] {
                return ++asked >= stale_from;
            };
            const auto plan = optimizer::drive(steps, c.config, stale, 64);
            ASSERT_FALSE(plan.has_value());
            EXPECT_EQ(plan.error().message(), "Phrase arrangement was cancelled");
            EXPECT_EQ(asked, stale_from);
        }
    }
}

// build_edges enforces the budget itself, apart from the check drive makes up front, and reports
// it with a different sentence: the amount used against the limit.
TEST(EdgeTables, StopAtTheEdgeBudget) {
    const std::vector<PhraseStep> steps = two_by_two();
    const auto candidates = tables::profile_steps(steps, Weights{}, CancellationTest::never());
    ASSERT_TRUE(candidates.has_value());
    // The counts must match the allowed candidates of the two profiled steps, two each; `false`
    // asks for a linear order.
    const Ordering ordering = layout::order_steps(std::vector<std::size_t>{2, 2}, false);
    ArrangementConfig config;
    // The table needs 2 x 2 = 4 evaluations, so the build stops with three done and returns no
    // partial table.
    config.candidate_edge_budget = 3;
    const auto edges =
        tables::build_edges(*candidates, ordering, config, CancellationTest::never());
    ASSERT_FALSE(edges.has_value());
    EXPECT_EQ(edges.error().message(),
              "Phrase arrangement reached the CandidateEdges budget (3/3); no partial result was "
              "applied");

    config.candidate_edge_budget = 4;
    const auto built =
        tables::build_edges(*candidates, ordering, config, CancellationTest::never());
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->evaluations, 4u);
    ASSERT_EQ(built->moves.size(), 1u);
    // x32010 to x02210 is the first entry of the first row.
    EXPECT_EQ(built->moves[0].at(0, 0), 34u);
}

// Scoring the optimizer's own choice must reproduce its plan. The work counts are set to zero for
// the comparison because scoring a fixed selection searches nothing.
TEST(ScoreAssignment, CostsAHeldSelectionWithTheSameMeasurement) {
    const std::vector<PhraseStep> steps = {step_of({c_major, c_barre}), step_of({g_major, g_barre}),
                                           step_of({a_minor, e_minor})};
    const auto planned = plan_of(steps, cyclic_config());
    ASSERT_TRUE(planned.has_value());
    const auto scored = scoring::score_assignment(steps, planned->chosen, cyclic_config());
    ASSERT_TRUE(scored.has_value()) << scored.error().message();
    ArrangementPlan expected = *planned;
    expected.edge_evaluations = 0;
    expected.path_evaluations = 0;
    EXPECT_EQ(*scored, expected);

    // Takes the second candidate at each step. It may tie with the optimum but cannot beat it, or
    // the search has missed a cheaper path.
    const std::vector<std::uint64_t> other = {1, 1, 1};
    const auto worse = scoring::score_assignment(steps, other, cyclic_config());
    ASSERT_TRUE(worse.has_value());
    EXPECT_GE(worse->total_cost, planned->total_cost);
}

TEST(ScoreAssignment, RefusesSelectionsThatDoNotFit) {
    // Step 1 is locked to its first candidate. Cases aimed at a later step select 0 there, so that
    // the lock does not refuse them first.
    const std::vector<PhraseStep> three = {step_of({c_major, a_minor, g_major}, 0),
                                           step_of({c_major}), step_of({c_major})};
    // Works on a copy, so the other cases keep valid shapes. String 1 of C is fretted, and without
    // its pitch the state and the pitch disagree.
    std::vector<PhraseStep> broken_later = three;
    broken_later[1].candidates[0].pitches[1].reset();
    struct Case {
        std::string name;
        std::vector<PhraseStep> steps;
        std::vector<std::uint64_t> selection;
        std::string refusal;
    };
    // Selection {2, 0, 0} names an existing candidate but breaks the lock, while {0, 1, 0} points
    // past the only candidate of step 2. Both get the same sentence.
    const Case cases[] = {
        {"no steps", {}, {}, "Add a progression step before arranging"},
        {"65 steps", std::vector<PhraseStep>(65, step_of({c_major})),
         std::vector<std::uint64_t>(65, 0), "A phrase has 65 steps; the limit is 64"},
        {"a selection of two for three steps",
         three,
         {0, 0},
         "A selection needs 3 steps, received 2"},
        {"against the lock",
         three,
         {2, 0, 0},
         "Voicing 3 is unavailable or conflicts with the locked choice at step 1"},
        {"past the candidates",
         three,
         {0, 1, 0},
         "Voicing 2 is unavailable or conflicts with the locked choice at step 2"},
        {"an inconsistent candidate",
         broken_later,
         {0, 0, 0},
         "Step 2, voicing 1: String frets and sounding pitches disagree or exceed their range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scored = scoring::score_assignment(c.steps, c.selection, {});
        ASSERT_FALSE(scored.has_value());
        EXPECT_EQ(scored.error().message(), c.refusal);
    }
}

} // namespace phrase_optimizer_test
} // namespace
