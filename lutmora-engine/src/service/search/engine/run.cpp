// The voicing run and the phrase run of the search worker.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/search/engine/run.hpp>

#include <lutmora_engine/service/search/engine/bounded.hpp>
#include <lutmora_engine/service/search/engine/placement.hpp>

#include <fret_core/phrase/optimizer/drive.hpp>
#include <fret_core/phrase/plan/scoring.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace lutmora_engine::run {
namespace {

using fret_core::phrase::ArrangementError;
using fret_core::phrase::ArrangementPlan;

// Runs the two searches over a document. voicing_run looks for fingerings of the draft and
// proposes one for each unselected step that has no frets. phrase_run picks one fingering per step
// for the whole progression: step_table builds the choices of a step, thinned by step_candidates,
// the optimizer picks an index in each table, and arranged writes the picks into a copy. Tables,
// plan and steps share one order, and the first entry of a realized step's table is its present
// shape.
std::unexpected<PhraseRunError> fail(PhraseRunErrorKind kind, PhraseRunError::Cause cause = {}) {
    return std::unexpected(PhraseRunError{kind, std::move(cause)});
}

// Lets a planner error be returned directly; it travels as the cause, which later supplies the
// message.
std::unexpected<PhraseRunError> fail(ArrangementError error) {
    return fail(PhraseRunErrorKind::Arrangement, std::move(error));
}

// The neck group of a fingering: its lowest fretted fret (0 when no string
// is fretted) divided by four, the last group taking every fret from 20 up.
std::size_t neck_group(const fret_core::StringStates& states) {
    std::uint8_t lowest = 0;
    for (const fret_core::StringState state : states) {
        // Zero means that no fretted string has been seen yet. With an open string beside frets 7
        // and 9 the lowest is 7, which gives group 7 / 4 = 1.
        if (state.is_fretted() && (lowest == 0 || state.fret < lowest)) {
            lowest = state.fret;
        }
    }
    // The clamp keeps the result a valid index into the groups of step_candidates: fret 24 gives 6
    // and is held at 5.
    return std::min<std::size_t>(lowest / neck_group_frets, neck_group_count - 1);
}

// Works out the pitches of the states over the open strings to make a planner candidate. A shape
// that cannot be sounded becomes a Fretting error, which the callers pass on instead of skipping
// the shape.
std::expected<StepCandidate, ArrangementError> sounding(const fret_core::OpenPitches& open,
                                                        const fret_core::StringStates& states) {
    auto shape = fret_core::fretting::sounding_pitches(open, states);
    if (!shape) {
        return std::unexpected(
            ArrangementError{fret_core::phrase::arrangement_error::Fretting{shape.error()}});
    }
    return *shape;
}

// Compares string states and not pitches, so two positions that sound the same notes both remain
// choices.
bool already_taken(const std::vector<StepCandidate>& taken, const fret_core::StringStates& states) {
    return std::ranges::any_of(
        taken, [&states](const StepCandidate& entry) { return entry.states == states; });
}

using fret_core::LatchedCancellation;

// What the progression's steps give the planner.
struct PhraseTables {
    // In step order, one table for each step handled so far; arranged relies on this to pair
    // tables with steps.
    std::vector<StepTable> tables;
    // Zero-based step indexes, unlike the one-based numbers carried by errors.
    std::vector<std::uint64_t> retained_only_steps;
    // Turns false at the first step without frets, and then there is no present arrangement to
    // score.
    bool fully_realized = true;
    bool bounded_search = false;
};

// The table of step `index` (number `index` + 1) of `document`.
std::expected<StepTable, PhraseRunError> step_table(const Document& document, std::size_t index,
                                                    const SearchOptions& options,
                                                    const LatchedCancellation& stale,
                                                    PhraseTables& phrase) {
    const Step& step = document.steps[index];
    const std::uint64_t number = index + 1;
    // A kept shape is not searched. Its table has that one candidate and names index 0, where a
    // searched step has nullopt, so the planner has nothing else to choose.
    if (step.intent.keep_shape) {
        if (!step.shape.frets) {
            return fail(PhraseRunErrorKind::LockedStepUnrealized, number);
        }
        auto own = sounding(document.sounding_open_pitches(), to_string_state(*step.shape.frets));
        if (!own) {
            return fail(std::move(own.error()));
        }
        return StepTable{0, {std::move(*own)}};
    }

    auto found = search::generate_candidates(document, step.shape, step.intent, options,
                                             fret_core::CancellationTest(stale),
                                             search::StepPlacement{index});
    // Tested before the result is read. Otherwise a cancelled search could be reported as a failed
    // step, or could leave a realized step with no alternatives.
    if (stale()) {
        return fail(PhraseRunErrorKind::Cancelled);
    }
    // A failed search leaves a realized step its own positions only.
    std::vector<search::VoicingCandidate> holding_ties;
    if (found) {
        phrase.bounded_search = phrase.bounded_search || found->budget_reached;
        for (search::VoicingCandidate& candidate : found->candidates) {
            // Drops candidates that break the step's ties and keeps the search order of the rest,
            // which the dealing in step_candidates builds on.
            if (document.step_ties_match(index, to_string_fret(candidate.frets))) {
                holding_ties.push_back(std::move(candidate));
            }
        }
    } else if (!step.shape.frets) {
        return fail(PhraseRunErrorKind::StepSearch,
                    StepSearchFailure{number, std::move(found.error())});
    }
    auto table = step_candidates(document, step.shape, holding_ties);
    if (!table) {
        return fail(std::move(table.error()));
    }
    // The own shape is entered first, so a single candidate here means the search added no other
    // position. Locked steps returned earlier and are not listed.
    if (step.shape.frets && table->candidates.size() == 1) {
        phrase.retained_only_steps.push_back(index);
    }
    if (!step.shape.frets) {
        phrase.fully_realized = false;
    }
    return StepTable{std::nullopt, std::move(table->candidates)};
}

// `document` with each step on the candidate `plan` chose for it, and a
// selected step mirrored into the draft.
Document arranged(const Document& document, std::span<const StepTable> tables,
                  const ArrangementPlan& plan) {
    Document after = document;
    for (std::size_t s = 0; s < after.steps.size(); ++s) {
        // The plan holds positions within each table, not frets. For a realized step, position 0
        // leaves the shape where it is.
        const StepCandidate& chosen = tables[s].candidates[plan.chosen[s]];
        after.steps[s].shape.set_frets(to_string_fret(chosen.states));
    }
    if (after.cursor) {
        const Step& selected = after.steps[*after.cursor];
        after.draft = selected.shape;
        after.draft_intent = selected.intent;
    }
    return after;
}

} // namespace

// Budgets and weights are the same for every run; only the wrap choice varies.
fret_core::phrase::ArrangementConfig arrangement_config(bool wrap) {
    fret_core::phrase::ArrangementConfig config;
    config.candidate_edge_budget = phrase_edge_budget;
    config.path_search_budget = phrase_path_budget;
    config.weights = fret_core::phrase::Weights{};
    config.cyclic = wrap;
    return config;
}

// The outcome of the draft search is kept in the result even when it failed, while a step whose
// search fails is left out. The list of steps can therefore be shorter than the progression, and
// each entry carries its own index.
VoicingRun voicing_run(const Document& document, const SearchOptions& options,
                       fret_core::CancellationTest cancellation) {
    VoicingRun result{search::generate_candidates(document, document.draft, document.draft_intent,
                                                  options, cancellation, search::DraftPlacement{}),
                      {}};
    for (std::size_t s = 0; s < document.steps.size(); ++s) {
        // Cancellation ends the loop but keeps the proposals made so far.
        if (cancellation.is_cancelled()) {
            break;
        }
        const Step& step = document.steps[s];
        // Realized steps need no proposal. The selected step is left to the draft search above,
        // whose placement already checks the ties at the cursor.
        if (step.shape.frets || (document.cursor && *document.cursor == s)) {
            continue;
        }
        auto found = search::generate_candidates(document, step.shape, step.intent, options,
                                                 cancellation, search::StepPlacement{s});
        if (!found || found->candidates.empty()) {
            continue;
        }
        result.steps.push_back(
            {s, step.intent, step.shape, to_string_fret(found->candidates.front().frets)});
    }
    return result;
}

// Puts the shape's own frets first, then deals from the neck groups in rounds, one candidate per
// group, until the limit is reached or the groups run out. With groups of 3, 0 and 1 candidates,
// round 0 takes one from the first and one from the third, and rounds 1 and 2 take the rest of the
// first. Without the dealing, one region of the neck could fill the whole list.
std::expected<StepCandidates, ArrangementError>
step_candidates(const Document& document, const Shape& shape,
                std::span<const search::VoicingCandidate> ranked) {
    const fret_core::OpenPitches open = document.sounding_open_pitches();
    StepCandidates result{{}, shape.frets.has_value()};
    if (shape.frets) {
        auto own = sounding(open, to_string_state(*shape.frets));
        if (!own) {
            return std::unexpected(std::move(own.error()));
        }
        // This must stay the first entry, because phrase_run scores the present arrangement by
        // taking index 0 of each table.
        result.candidates.push_back(*own);
    }

    // The groups hold pointers into the ranked span and keep its order within each group.
    std::array<std::vector<const search::VoicingCandidate*>, neck_group_count> groups;
    for (const search::VoicingCandidate& candidate : ranked) {
        groups[neck_group(candidate.frets)].push_back(&candidate);
    }
    for (std::size_t round = 0; result.candidates.size() < step_candidate_limit; ++round) {
        bool dealt = false;
        for (const auto& group : groups) {
            // The limit is tested here as well as between rounds, since one round can add a
            // candidate for every group.
            if (round >= group.size() || result.candidates.size() == step_candidate_limit) {
                continue;
            }
            // Set before the duplicate test, so a round that meets nothing but duplicates does not
            // end the dealing while later candidates wait.
            dealt = true;
            const fret_core::StringStates& states = group[round]->frets;
            if (already_taken(result.candidates, states)) {
                continue;
            }
            auto entry = sounding(open, states);
            if (!entry) {
                return std::unexpected(std::move(entry.error()));
            }
            result.candidates.push_back(*entry);
        }
        if (!dealt) {
            break;
        }
    }
    return result;
}

std::expected<PhraseArrangement, PhraseRunError>
phrase_run(const Document& document, const SearchOptions& options, bool wrap,
           fret_core::CancellationTest cancellation) {
    // The step searches and the optimizer get tests built on this same object, so all stages share
    // one source of cancellation.
    const LatchedCancellation stale(cancellation);
    if (auto valid = document.validate(); !valid) {
        return fail(PhraseRunErrorKind::InvalidDocument, std::move(valid.error()));
    }
    if (document.steps.empty()) {
        return fail(PhraseRunErrorKind::NoSteps);
    }

    PhraseTables phrase;
    std::vector<std::uint64_t> candidate_counts;
    for (std::size_t s = 0; s < document.steps.size(); ++s) {
        if (stale()) {
            return fail(PhraseRunErrorKind::Cancelled);
        }
        auto table = step_table(document, s, options, stale, phrase);
        if (!table) {
            return std::unexpected(std::move(table.error()));
        }
        // The count is read before the next line moves the table away.
        candidate_counts.push_back(table->candidates.size());
        phrase.tables.push_back(std::move(*table));
    }

    // One configuration serves both the proposal and the scoring of the present arrangement, so
    // the two are weighed alike.
    const fret_core::phrase::ArrangementConfig config = arrangement_config(wrap);
    auto proposal = fret_core::phrase::optimizer::drive(
        phrase.tables, config, fret_core::CancellationTest(stale), phrase_step_limit);
    if (!proposal) {
        return fail(std::move(proposal.error()));
    }
    std::optional<ArrangementPlan> current;
    if (phrase.fully_realized) {
        // Index 0 is the present shape in the table of each locked or realized step, so an
        // assignment of zeros describes the progression as it stands.
        const std::vector<std::uint64_t> first_of_each(phrase.tables.size(), 0);
        auto scored =
            fret_core::phrase::scoring::score_assignment(phrase.tables, first_of_each, config);
        if (!scored) {
            return fail(std::move(scored.error()));
        }
        current = std::move(*scored);
    }
    // A plan finished after cancellation is still discarded.
    if (stale()) {
        return fail(PhraseRunErrorKind::Cancelled);
    }

    Document after = arranged(document, phrase.tables, *proposal);
    // The changed copy is validated again, and a failure gets its own kind so that it is not taken
    // for a fault in the input document.
    if (auto valid = after.validate(); !valid) {
        return fail(PhraseRunErrorKind::InvalidArrangement, std::move(valid.error()));
    }
    return PhraseArrangement{document,
                             std::move(after),
                             std::move(*proposal),
                             std::move(candidate_counts),
                             std::move(phrase.retained_only_steps),
                             std::move(current),
                             phrase.bounded_search};
}

} // namespace lutmora_engine::run
