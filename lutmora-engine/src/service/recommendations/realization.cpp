// The realization of one recommended harmony: option pool, string-tie
// filter, the planner's window and the chosen fingering.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/realization.hpp>

#include <lutmora_engine/service/search/engine/bounded.hpp>

#include <fret_core/phrase/optimizer/drive.hpp>

#include <harmony_core/tonal/diatonic.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <utility>

namespace lutmora_engine::recommendations::realization {
namespace {

using fret_core::phrase::ArrangementError;
using harmony_core::PitchClass;

std::unexpected<RecommendationError> fail(RecommendationErrorKind kind,
                                          RecommendationError::Cause cause = {}) {
    return std::unexpected(RecommendationError{kind, std::move(cause)});
}

const Shape& step_shape(const Document& document, std::uint64_t index) {
    // Unlike the catalog's lookup, which answers null, an index out of range is a broken invariant
    // here, because callers pass positions taken from the placement.
    LUTMORA_INVARIANT(index < document.steps.size(),
                      "a recommendation's neighbour is a step of its document");
    return document.steps[static_cast<std::size_t>(index)].shape;
}

// The replaced step's positions when they realize the target under its
// intent; an insertion keeps no shape.
std::optional<Frets> kept_positions(const Document& document, const Placement& placement,
                                    const RecommendationTarget& target) {
    if (!placement.replace) {
        return std::nullopt;
    }
    const Shape& replaced = step_shape(document, placement.position);
    // A step that was never fingered has no positions to keep, even when the placement is a
    // replacement.
    if (!replaced.frets) {
        return std::nullopt;
    }
    // The old positions are checked under the target's name, not the replaced chord's, so they
    // survive only if they also realize the new harmony.
    const Shape kept{target.chord.name(), replaced.frets, std::nullopt};
    if (!kept.validate_with_intent(document, target.intent)) {
        return std::nullopt;
    }
    return replaced.frets;
}

// The target's candidates before the string-tie filter, and how they came.
struct TargetOptions {
    OptionPool pool;
    // Set when the intent keeps its shape. The planner then gets a table fixed to entry 0 and has
    // no choice to make for this step.
    bool locked = false;
    // Copied from the search when it gave a result; it stays false when the search failed,
    // whatever the reason.
    bool search_budget_exhausted = false;
};

// Three cases lead to a pool. A kept shape is used alone and the search result ignored; a failed
// search falls back to the kept positions, or is an error if there are none; otherwise kept
// positions and ranked candidates go in together.
std::expected<TargetOptions, RecommendationError>
target_options(const Document& document, const RecommendationTarget& target,
               const std::optional<Frets>& kept,
               const std::expected<search::VoicingResults, search::SearchFailure>& found) {
    TargetOptions options;
    std::span<const search::VoicingCandidate> ranked;
    if (target.intent.keep_shape) {
        // realize_target has already refused a target that must keep its shape but has no valid
        // positions, so this holds for that caller.
        LUTMORA_INVARIANT(kept.has_value(), "a target that keeps its shape has one to keep");
        options.locked = true;
        options.search_budget_exhausted = found && found->budget_reached;
    } else if (!found) {
        // The failure is tolerable as long as the old positions still realize the target;
        // realize_target passes its message on as the search note.
        if (!kept) {
            return fail(RecommendationErrorKind::Search, found.error());
        }
    } else {
        ranked = found->candidates;
        options.search_budget_exhausted = found->budget_reached;
    }
    // `ranked` is still empty in the locked and fallback cases, so there the pool is built from
    // the kept positions alone.
    auto pool = option_pool(document, kept, ranked);
    if (!pool) {
        return fail(RecommendationErrorKind::Arrangement, std::move(pool.error()));
    }
    options.pool = std::move(*pool);
    return options;
}

// The pitch classes `frets` sound outside the key, lowest string first, each
// once.
std::vector<PitchClass> sounding_outside_key(const Document& document, const Frets& frets) {
    const auto key = harmony_core::diatonic::key_pitch_classes(document.key);
    std::vector<PitchClass> outside;
    // Muted strings have no pitch and are skipped. In C major, sounding F# A C F# gives just F#: A
    // and C belong to the key, and the second F# is already listed.
    for (const std::optional<std::uint8_t>& pitch : document.sounding_pitches(frets)) {
        if (!pitch) {
            continue;
        }
        const PitchClass pc = harmony_core::pitch_class_of(*pitch);
        if (std::ranges::find(key, pc) == key.end() &&
            std::ranges::find(outside, pc) == outside.end()) {
            outside.push_back(pc);
        }
    }
    return outside;
}

} // namespace

// The search, the string-tie check and anchor_shape_matching all receive this one value, so they
// judge the target at the same spot in the progression. An insertion passes the index the new step
// will take.
search::RealizationPlacement anchor_of(const Placement& placement) {
    if (placement.replace) {
        return {HarmonyPlacement::ReplaceSelected, static_cast<std::size_t>(placement.position)};
    }
    if (placement.progression_empty) {
        return {HarmonyPlacement::StartProgression, 0};
    }
    return {HarmonyPlacement::InsertAt, static_cast<std::size_t>(placement.position)};
}

std::expected<OptionPool, ArrangementError>
option_pool(const Document& document, const std::optional<Frets>& kept,
            std::span<const search::VoicingCandidate> ranked) {
    auto dealt = run::step_candidates(document, Shape{std::nullopt, kept, std::nullopt}, ranked);
    if (!dealt) {
        return std::unexpected(std::move(dealt.error()));
    }
    OptionPool pool{std::move(dealt->candidates), false};
    // The flag tells whether a ranked candidate is missing from the pool. Fingerings are compared
    // by their states and not by counting, because the kept shape may equal a ranked one: for kept
    // B and ranked A B C, a pool of B A C lost nothing, while B A lost C.
    pool.truncated = std::ranges::any_of(ranked, [&pool](const search::VoicingCandidate& c) {
        return std::ranges::none_of(pool.candidates, [&c](const run::StepCandidate& entry) {
            return entry.states == c.frets;
        });
    });
    return pool;
}

std::expected<void, ArrangementError>
anchor_option(const Document& document, const Shape& neighbour, PlanStep step, PlanWindow& window) {
    // A neighbour without frets adds nothing and is no error, so the window may hold fewer tables
    // than the target has neighbours.
    if (!neighbour.frets) {
        return {};
    }
    auto own =
        run::step_candidates(document, Shape{std::nullopt, neighbour.frets, std::nullopt}, {});
    if (!own) {
        return std::unexpected(std::move(own.error()));
    }
    // The 0 fixes the neighbour to its own first entry, so the planner weighs the move to or from
    // it but cannot refinger it. Tables and steps must grow together, since a table's index also
    // identifies its step.
    window.tables.push_back(run::StepTable{0, std::move(own->candidates)});
    window.steps.push_back(step);
    return {};
}

std::expected<TargetRealization, RecommendationError>
realize_target(const Document& document, const Placement& placement,
               const RecommendationTarget& target, const SearchOptions& options,
               fret_core::CancellationTest cancellation) {
    const search::RealizationPlacement anchor = anchor_of(placement);
    const std::string& name = target.chord.name();
    const std::optional<Frets> kept = kept_positions(document, placement, target);
    if (target.intent.keep_shape && !kept) {
        // Refused whatever the search would find, so it is not run.
        if (cancellation.is_cancelled()) {
            // Cancellation goes before the refusal, so that an abandoned request is not reported
            // as a shape that does not fit.
            return fail(RecommendationErrorKind::Cancelled);
        }
        return fail(RecommendationErrorKind::KeptShapeRefused);
    }
    // The shape holds the target's name and no frets, so the search works from the harmony alone;
    // kept positions join later through target_options.
    const auto found =
        search::generate_candidates(document, Shape{name, std::nullopt, std::nullopt},
                                    target.intent, options, cancellation, anchor);
    // Tested before `found` is examined, because a cancelled search would otherwise pass for an
    // ordinary failure and, with kept positions at hand, turn into a search note.
    if (cancellation.is_cancelled()) {
        return fail(RecommendationErrorKind::Cancelled);
    }
    std::optional<std::string> search_note;
    if (!found) {
        search_note = found.error().message();
    }

    auto offered = target_options(document, target, kept, found);
    if (!offered) {
        return std::unexpected(std::move(offered.error()));
    }
    // Filtering keeps the order, which a locked target relies on: its kept shape either stays at
    // entry 0 or is dropped, and then the list is empty and the target fails below. The candidates
    // are moved out, but the pool's truncated flag is still read at the end.
    std::vector<run::StepCandidate> candidates;
    for (run::StepCandidate& candidate : offered->pool.candidates) {
        const Shape placed{name, to_string_fret(candidate.states), std::nullopt};
        if (search::candidate_keeps_performance(document, anchor, placed)) {
            candidates.push_back(std::move(candidate));
        }
    }
    if (candidates.empty()) {
        return fail(RecommendationErrorKind::NoTieKeepingRealization);
    }
    // Taken now because the vector is moved into the window below.
    const std::uint64_t candidate_count = candidates.size();

    PlanWindow window;
    std::expected<void, ArrangementError> anchored;
    // Tables go in playing order: previous step or draft, then target, then following step. The
    // draft serves as anchor just for an empty progression.
    if (placement.previous) {
        anchored = anchor_option(document, step_shape(document, *placement.previous),
                                 PlanStep::previous(*placement.previous), window);
    } else if (placement.progression_empty) {
        anchored = anchor_option(document, document.draft, PlanStep::draft(), window);
    }
    if (!anchored) {
        return fail(RecommendationErrorKind::Arrangement, std::move(anchored.error()));
    }
    // The index is 1 when the previous anchor was added and 0 when there was none or it had no
    // frets, so it must be recorded rather than assumed.
    const std::size_t target_index = window.tables.size();
    window.tables.push_back(run::StepTable{
        offered->locked ? std::optional<std::uint64_t>(0) : std::nullopt, std::move(candidates)});
    window.steps.push_back(PlanStep::target());
    if (placement.following) {
        anchored = anchor_option(document, step_shape(document, *placement.following),
                                 PlanStep::following(*placement.following), window);
        if (!anchored) {
            return fail(RecommendationErrorKind::Arrangement, std::move(anchored.error()));
        }
    }

    const fret_core::phrase::ArrangementConfig config = run::arrangement_config(false);
    // The plan is judged over the whole window, so the fingering picked for the target may differ
    // from the search's best when another one connects better with its neighbours.
    auto plan = fret_core::phrase::optimizer::drive(window.tables, config, cancellation,
                                                    run::phrase_step_limit);
    if (!plan) {
        return fail(RecommendationErrorKind::Arrangement, std::move(plan.error()));
    }

    const run::StepTable& chosen_table = window.tables[target_index];
    // `chosen` holds one candidate index per table, so the target's table and its choice must be
    // read with the same index.
    const Frets positions =
        to_string_fret(chosen_table.candidates[plan->chosen[target_index]].states);
    Shape realized{name, positions,
                   document.anchor_shape_matching(anchor.placement, anchor.index, positions)};
    // Earlier checks saw the positions without an anchor shape. This one tests the complete shape
    // under the intent before it is handed out.
    if (auto valid = realized.validate_with_intent(document, target.intent); !valid) {
        return fail(RecommendationErrorKind::InvalidRealization, std::move(valid.error()));
    }

    TargetRealization realization;
    realization.plan = std::move(*plan);
    realization.plan_steps = std::move(window.steps);
    realization.sounding_outside_key = sounding_outside_key(document, positions);
    realization.shape = std::move(realized);
    realization.search_note = std::move(search_note);
    // Counts the candidates left after the string-tie filter, whereas `pool_truncated` describes
    // the pool before it. The two can therefore not be reconciled with each other.
    realization.candidate_count = candidate_count;
    realization.weights = config.weights;
    realization.pool_truncated = offered->pool.truncated;
    realization.search_budget_exhausted = offered->search_budget_exhausted;
    return realization;
}

} // namespace lutmora_engine::recommendations::realization
