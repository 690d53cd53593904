// The plan of a chosen path, and the cost of a selection the caller holds.
#include <fret_core/phrase/plan/scoring.hpp>

#include <fret_core/phrase/plan/check.hpp>

#include "phrase/tables/candidate_check.hpp"

#include <base_core/invariant.hpp>

namespace fret_core::phrase::scoring {
namespace {

// The plan of the chosen candidates, given by their profiles, one per step.
std::expected<ArrangementPlan, ArrangementError>
plan_of(std::span<const CandidateProfile* const> profiles, std::span<const std::uint64_t> chosen,
        const ArrangementConfig& config, std::uint64_t edge_evaluations,
        std::uint64_t path_evaluations, std::optional<CancellationTest> cancel) {
    // Total cost is the sum of the static costs of the chosen profiles and the costs of the moves
    // between neighbouring steps.
    const std::size_t n = profiles.size();
    ArrangementPlan plan;
    plan.chosen.assign(chosen.begin(), chosen.end());
    for (const CandidateProfile* profile : profiles) {
        plan.hands.push_back(HandSummary::of(*profile));
        plan.static_costs.push_back(profile->static_cost);
        plan.total_cost += profile->static_cost;
    }
    // Three steps make 2 moves, or 3 when cyclic, the last leading from step 2 back to step 0. The
    // test for zero keeps `n - 1` from wrapping round to a huge unsigned count.
    const std::size_t moves = n == 0 ? 0 : (config.cyclic ? n : n - 1);
    for (std::size_t s = 0; s < moves; ++s) {
        // Without a cancellation test the loop runs to its end; with one, a cancelled call
        // discards the moves already built.
        if (cancel && cancel->is_cancelled()) {
            return std::unexpected(ArrangementError{arrangement_error::Cancelled{}});
        }
        // The remainder matters only for the closing move of a cyclic phrase; a cyclic phrase of
        // one step gets a move from step 0 to itself.
        const std::size_t next = (s + 1) % n;
        PhraseTransition move =
            PhraseTransition::build(*profiles[s], *profiles[next], config.weights);
        // The transition is built from two profiles, which are passed without their places in the
        // phrase, so the step indices are filled in here.
        move.from_step = s;
        move.to_step = next;
        // The cost is read before the transition is moved into the plan.
        plan.total_cost += move.cost();
        plan.transitions.push_back(std::move(move));
    }
    plan.edge_evaluations = edge_evaluations;
    plan.path_evaluations = path_evaluations;
    plan.cyclic = config.cyclic;
    return plan;
}

} // namespace

// Uses profiles that are already measured, by pointer into `candidates`, and only passes the two
// evaluation counts through to the plan.
std::expected<ArrangementPlan, ArrangementError>
build_plan(std::span<const CandidateTable> candidates, std::span<const std::uint64_t> chosen,
           const ArrangementConfig& config, std::uint64_t edge_evaluations,
           std::uint64_t path_evaluations, std::optional<CancellationTest> cancel) {
    const std::size_t n = candidates.size();
    LUTMORA_INVARIANT(chosen.size() == n, "a plan has one choice per step");
    std::vector<const CandidateProfile*> profiles;
    profiles.reserve(n);
    for (std::size_t s = 0; s < n; ++s) {
        // A choice indexes the full `profiles` list of its step, not the `allowed` list.
        LUTMORA_INVARIANT(chosen[s] < candidates[s].profiles.size(),
                          "a chosen index names a candidate of its step");
        profiles.push_back(&candidates[s].profiles[chosen[s]]);
    }
    return plan_of(profiles, chosen, config, edge_evaluations, path_evaluations, cancel);
}

// Prices a selection without ordering, edge tables or search, so both evaluation counts are 0. It
// shares `plan_of` with `build_plan`, so both add up costs by the same rule.
std::expected<ArrangementPlan, ArrangementError>
score_assignment(std::span<const PhraseStep> steps, std::span<const std::uint64_t> selection,
                 const ArrangementConfig& config) {
    namespace e = arrangement_error;
    if (auto checked = check_phrase(steps, max_phrase_steps, config); !checked) {
        return std::unexpected(checked.error());
    }
    // Equal lengths are needed before the loop reads `selection[s]` for each step.
    if (selection.size() != steps.size()) {
        return std::unexpected(
            ArrangementError{e::SelectionLength{steps.size(), selection.size()}});
    }
    // Every candidate is checked, as the planner checks them, but only the
    // chosen ones are measured.
    std::vector<CandidateProfile> chosen_profiles;
    chosen_profiles.reserve(steps.size());
    for (std::uint64_t s = 0; s < steps.size(); ++s) {
        const PhraseStep& step = steps[s];
        const std::uint64_t choice = selection[s];
        // A choice must be in range and must agree with the lock, if there is one: with a lock on
        // 2, choosing 1 is refused although candidate 1 exists. Steps are handled in order, so a
        // bad candidate in an earlier step is reported before a bad choice in a later one.
        if (choice >= step.candidates.size() || (step.locked && *step.locked != choice)) {
            return std::unexpected(ArrangementError{e::UnavailableChoice{choice, s}});
        }
        for (std::uint64_t index = 0; index < step.candidates.size(); ++index) {
            if (auto refused = tables::check_candidate(s, index, step.candidates[index])) {
                return std::unexpected(std::move(*refused));
            }
        }
        chosen_profiles.push_back(CandidateProfile::build(step.candidates[choice], config.weights));
    }
    // Pointers are taken only once `chosen_profiles` is complete, since growth of that vector
    // could move its elements. It must stay unchanged until `plan_of` returns.
    std::vector<const CandidateProfile*> profiles;
    profiles.reserve(chosen_profiles.size());
    for (const CandidateProfile& profile : chosen_profiles) {
        profiles.push_back(&profile);
    }
    return plan_of(profiles, selection, config, 0, 0, std::nullopt);
}

} // namespace fret_core::phrase::scoring
