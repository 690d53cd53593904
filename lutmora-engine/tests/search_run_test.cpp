// The search worker's two jobs: the voicing run's proposals, the candidate
// table of a step dealt over the neck, and the phrase run's arrangement and
// refusals.
#include <lutmora_engine/service/search/engine/run.hpp>
#include <lutmora_engine/service/search/engine/worker.hpp>

#include "model_fixtures.hpp"
#include "search_notation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace search_run_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using fret_core::CancellationTest;

// Exercises the layer above the single search. step_candidates deals ranked fingerings into a
// table for one step, voicing_run searches the draft and the steps that still lack frets, and
// phrase_run picks one fingering per step so that the moves between steps cost little.
// run_search_job wraps a phrase run into an outcome for the worker. A voicing run carries failures
// inside its result, while a phrase run stops with one error. Options that every search refuses
// are used on purpose, to test fallbacks and the order of checks without any search results.
constexpr std::string_view window_beyond_neck =
    "The requested hand window lies beyond the available neck with this capo";

// Table entries keep their positions in `states`, converted here to the notation in which the
// expected lists are written.
std::vector<Frets> positions_of(const run::StepCandidates& table) {
    std::vector<Frets> positions;
    for (const run::StepCandidate& entry : table.candidates) {
        positions.push_back(to_string_fret(entry.states));
    }
    return positions;
}

// Fingering `k` (0..11) of neck group `g` (0..5): its lowest fret is 4g + 1
// on the low string, with two more strings above it.
Frets grouped(std::uint8_t g, std::uint8_t k) {
    const auto base = static_cast<std::uint8_t>(4 * g + 1);
    // k % 3 and k / 3 give the twelve values of k different offset pairs, so no two fingerings are
    // equal. For g = 2 and k = 7 the base is 9 and the frets are 9, 10 and 11. The highest, g = 5
    // with k from 9 to 11, reaches 21 + 3 = 24 and still fits the neck.
    return {f(base),
            f(static_cast<std::uint8_t>(base + k % 3)),
            f(static_cast<std::uint8_t>(base + k / 3)),
            x,
            x,
            x};
}

// Sixty fingerings compete for 48 places. Six groups over eight rounds fill them, so the last two
// of each group are left out.
TEST(StepCandidates, DealsFortyEightRoundRobinOverTheSixNeckGroups) {
    // Ten fingerings in each group, listed highest group first so that the
    // table's order can only come from the dealing.
    std::vector<search::VoicingCandidate> ranked;
    // The index is signed because the loop ends below zero; an unsigned one would wrap around and
    // never stop.
    for (int g = 5; g >= 0; --g) {
        for (std::uint8_t k = 0; k < 10; ++k) {
            ranked.push_back(searched(grouped(static_cast<std::uint8_t>(g), k)));
        }
    }
    std::vector<Frets> expected;
    // The first round takes the best of groups 0 to 5, the second round the next best of each, and
    // so on, so within a group the ranking is kept.
    for (std::uint8_t round = 0; round < 8; ++round) {
        for (std::uint8_t g = 0; g < 6; ++g) {
            expected.push_back(grouped(g, round));
        }
    }
    // A chord without frets has no positions of its own, so the table may not claim to start with
    // any.
    const Shape unrealized{"C", std::nullopt, std::nullopt};
    const auto table = run::step_candidates(Document{}, unrealized, ranked);
    ASSERT_TRUE(table.has_value()) << table.error().message();
    EXPECT_FALSE(table->includes_own);
    EXPECT_EQ(positions_of(*table), expected);
    EXPECT_EQ(table->candidates.size(), run::step_candidate_limit);
}

// The step's own positions come first and are not dealt again when the ranking repeats them. Round
// one then takes the open strings, the seventh-fret and the twelfth-fret fingering, passing over
// empty groups, and round two adds the barre.
TEST(StepCandidates, LeadsWithTheOwnPositionsAndSkipsRepeatsAndEmptyGroups) {
    const Frets own = c_major;                               // lowest fretted fret 1: group 0
    const Frets open_strings = {o, o, o, o, o, o};           // nothing fretted: group 0
    const Frets seventh = {x, f(7), f(9), f(9), x, x};       // group 1
    const Frets twelfth = {x, x, f(14), f(12), f(13), x};    // group 3
    const Frets c_barre = {x, f(3), f(5), f(5), f(5), f(3)}; // group 0
    // The twelfth-fret fingering is ranked before the seventh-fret one but comes out after it,
    // because group 1 is served before group 3. Its second entry is a repeat and is dropped.
    const std::vector<search::VoicingCandidate> ranked = {
        searched(open_strings), searched(c_major), searched(c_barre),
        searched(twelfth),      searched(seventh), searched(twelfth)};
    const auto table = run::step_candidates(Document{}, shape("C", own), ranked);
    ASSERT_TRUE(table.has_value()) << table.error().message();
    EXPECT_TRUE(table->includes_own);
    EXPECT_EQ(positions_of(*table),
              (std::vector<Frets>{own, open_strings, seventh, twelfth, c_barre}));
    // The sounding pitches come from the document's open strings and capo.
    Document capo_two;
    capo_two.capo = 2;
    // An empty ranking is allowed as long as the step has positions of its own; these alone then
    // make up the table.
    const auto raised = run::step_candidates(capo_two, shape("C", own), {});
    ASSERT_TRUE(raised.has_value());
    // Each pitch is open string plus capo plus fret: the A string gives 45 + 2 + 3 = 50 and the
    // open G string 55 + 2 = 57. A muted string has no pitch.
    EXPECT_EQ(raised->candidates.front().pitches,
              (fret_core::SoundingPitches{std::nullopt, 50, 54, 57, 62, 66}));
}

// One unusable fingering refuses the whole table, whether it is the step's own or comes from the
// ranking. Fret zero is an error because an open string has its own notation, and 25 is past the
// last fret, 24.
TEST(StepCandidates, RefusesPositionsThatCannotSound) {
    struct Row {
        std::string name;
        std::optional<Frets> own;
        std::vector<search::VoicingCandidate> ranked;
        std::string expected;
    };
    const Row rows[] = {
        {"own fret zero",
         Frets{x, f(0), f(2), o, f(1), o},
         {},
         "Fret zero must be represented as Open"},
        {"candidate above the neck",
         std::nullopt,
         {searched({x, x, x, x, x, f(25)})},
         "A fret exceeds the instrument range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Shape step_shape{"C", row.own, std::nullopt};
        const auto table = run::step_candidates(Document{}, step_shape, row.ranked);
        ASSERT_FALSE(table.has_value());
        EXPECT_EQ(table.error().message(), row.expected);
    }
}

// C realized, Am and G to be found.
Document two_unrealized() {
    std::vector<Step> steps = {step("C", c_major), step("Am", a_minor), step("G", g_major)};
    // Only the frets are removed. The chord symbols stay, and the search needs them to know what
    // to look for.
    steps[1].shape.frets.reset();
    steps[2].shape.frets.reset();
    return progression(std::move(steps));
}

// Step 0 already has frets and gets no proposal, so two proposals are expected for three steps.
TEST(VoicingRun, ProposesTheBestFingeringForEveryUnrealizedStep) {
    const Document document = two_unrealized();
    const run::VoicingRun result = run::voicing_run(document, {}, CancellationTest::never());
    // The draft "C" is searched on its own: the open shape ranks first.
    ASSERT_TRUE(result.draft.has_value()) << result.draft.error().message();
    ASSERT_FALSE(result.draft->candidates.empty());
    EXPECT_EQ(to_string_fret(result.draft->candidates.front().frets), c_major);
    EXPECT_EQ(result.draft->candidates.front().label, "C");
    // Am and G get their open shapes.
    const Frets expected[] = {a_minor, g_major};
    ASSERT_EQ(result.steps.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        // Proposals are numbered by their place in the document and not in the result list: entry
        // 0 belongs to step 1.
        const std::uint64_t index = i + 1;
        SCOPED_TRACE(index);
        EXPECT_EQ(result.steps[i].step, index);
        // A proposal repeats the shape and intent it was searched for, still without frets, and
        // keeps the found positions separately.
        EXPECT_EQ(result.steps[i].shape, document.steps[index].shape);
        EXPECT_EQ(result.steps[i].intent, document.steps[index].intent);
        EXPECT_EQ(result.steps[i].frets, expected[i]);
    }
}

// With the cursor on step 1 the draft search already answers for Am. That step is left out of the
// proposals, which leaves only G at index 2.
TEST(VoicingRun, TheDraftStandsForTheStepUnderTheCursor) {
    Document document = two_unrealized();
    document.select_step(1);
    // The draft has to agree with the selected step for a document to be valid, so this confirms
    // that select_step has brought both in line.
    ASSERT_TRUE(document.validate().has_value());
    const run::VoicingRun result = run::voicing_run(document, {}, CancellationTest::never());
    ASSERT_TRUE(result.draft.has_value()) << result.draft.error().message();
    EXPECT_EQ(result.draft->candidates.front().label, "Am");
    ASSERT_EQ(result.steps.size(), 1U);
    EXPECT_EQ(result.steps.front().step, 2U);
}

// voicing_run returns a value even when all searches fail. The draft part holds the error, and
// steps without a result are simply absent from the list.
TEST(VoicingRun, FailuresTravelInsideTheOutcome) {
    const Document document = two_unrealized();
    struct Row {
        std::string name;
        SearchOptions options;
        CancellationTest cancellation;
        std::string draft_failure;
    };
    const Row rows[] = {
        {"every search fails", refused_options(), CancellationTest::never(),
         std::string(window_beyond_neck)},
        {"cancelled", SearchOptions{}, CancellationTest(&always_stale), "Voicing search cancelled"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const run::VoicingRun result = run::voicing_run(document, row.options, row.cancellation);
        ASSERT_FALSE(result.draft.has_value());
        EXPECT_EQ(result.draft.error().message(), row.draft_failure);
        EXPECT_TRUE(result.steps.empty());
    }
}

TEST(VoicingRun, StopsProposingOnceTheRequestIsStale) {
    // The draft's intent fails its own check before the search asks about
    // cancellation, so every question asked comes from the step loop.
    Document document = two_unrealized();
    document.draft_intent.min_strings = 0;
    // Empty proposals alone would not tell a loop that stops at once from one that carries on and
    // has each search cancelled. The number of questions does, since two steps are waiting.
    std::uint64_t asked = 0;
    const auto stale = [&asked] {
        ++asked;
        return true;
    };
    const run::VoicingRun result = run::voicing_run(document, {}, CancellationTest(stale));
    ASSERT_FALSE(result.draft.has_value());
    EXPECT_EQ(result.draft.error().message(), "Invalid voicing intent");
    EXPECT_TRUE(result.steps.empty());
    EXPECT_EQ(asked, 1U); // the loop stopped at its first look
}

std::string phrase_failure(const Document& document, const SearchOptions& options = {},
                           CancellationTest cancellation = CancellationTest::never()) {
    const auto arranged = run::phrase_run(document, options, false, cancellation);
    // A success is turned into a fixed text, so an unexpected arrangement shows up as a readable
    // mismatch in the comparison.
    return arranged ? std::string("(arranged)") : arranged.error().message();
}

// Rows combine a fault with a later one to fix the order. An invalid document and an empty
// progression are reported although the request is stale, and a locked step without frets is
// reported although the search would refuse the options.
TEST(PhraseRun, RefusesInTheOrderOfItsChecks) {
    struct Row {
        std::string name;
        std::function<Document()> document;
        SearchOptions options;
        CancellationTest cancellation;
        std::string expected;
    };
    const Row rows[] = {
        {"invalid document",
         [] {
             Document d = progression(five_steps());
             d.capo = 13;
             return d;
         },
         {},
         CancellationTest(&always_stale),
         "Invalid capo or tempo"},
        {"no steps",
         [] { return Document{}; },
         {},
         CancellationTest(&always_stale),
         "Add progression steps before connecting voices"},
        {"stale request",
         [] { return progression(five_steps()); },
         {},
         CancellationTest(&always_stale),
         "Phrase arrangement cancelled"},
        {"locked second step without positions",
         [] {
             std::vector<Step> steps = five_steps();
             steps[1].shape.frets.reset();
             // A locked step must keep its shape, but this one has none, so there is nothing to
             // keep and no search may fill it. The sentence counts steps from one: index 1 is
             // called step 2.
             steps[1].intent.keep_shape = true;
             return progression(std::move(steps));
         },
         refused_options(), CancellationTest::never(), "Locked step 2 still needs a realization"},
        {"search fails for an unrealized step",
         [] {
             std::vector<Step> steps = five_steps();
             // Without frets of its own the step has nothing to fall back on, so the search
             // failure ends the whole run. The sentence names index 2 as step 3.
             steps[2].shape.frets.reset();
             return progression(std::move(steps));
         },
         refused_options(), CancellationTest::never(),
         "Step 3: " + std::string(window_beyond_neck)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Document document = row.document();
        EXPECT_EQ(phrase_failure(document, row.options, row.cancellation), row.expected);
    }
}

// Compare the unrealized step above, where the same refused options are fatal. Here each table
// shrinks to the step's own fingering, so the only possible route is the current one: the costs
// are equal and the document comes back unchanged.
TEST(PhraseRun, ARealizedStepWhoseSearchFailsKeepsItsOwnPositions) {
    const Document document = progression(five_steps());
    const auto arranged =
        run::phrase_run(document, refused_options(), false, CancellationTest::never());
    ASSERT_TRUE(arranged.has_value()) << arranged.error().message();
    EXPECT_EQ(arranged->candidate_counts, (std::vector<std::uint64_t>{1, 1, 1, 1, 1}));
    // These are indexes from zero, unlike the step numbers in the error sentences.
    EXPECT_EQ(arranged->retained_only_steps, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(arranged->proposal.chosen, (std::vector<std::uint64_t>{0, 0, 0, 0, 0}));
    ASSERT_TRUE(arranged->current.has_value());
    EXPECT_EQ(arranged->current->total_cost, arranged->proposal.total_cost);
    EXPECT_EQ(arranged->before, document);
    EXPECT_EQ(arranged->after, document);
    EXPECT_FALSE(arranged->bounded_search);
}

// The five steps with G moved up to the fifteenth fret, and authored hands on
// C (which the arrangement keeps) and on that G (which it moves).
Document five_steps_with_high_g() {
    std::vector<Step> steps = five_steps();
    steps[0].shape.authored_fingering = c_hand;
    steps[2].shape.frets = Frets{f(15), f(17), f(17), f(16), f(15), f(15)};
    // The fingers belong to exactly these frets: the index finger lies across fret 15 and the
    // others reach 16 and 17. On the open G shape the same hand would make no sense.
    steps[2].shape.authored_fingering = AuthoredFingering{
        {Finger::index, Finger::ring, Finger::little, Finger::middle, Finger::index, Finger::index},
        {AuthoredBarre{15, 6, 1, Finger::index}}};
    return progression(std::move(steps));
}

TEST(PhraseRun, ArrangesTheProgressionAndCostsTheCurrentFingering) {
    const Document document = five_steps_with_high_g();
    // Checks the fixture first, so that a later failure points to the arrangement and not to an
    // invalid starting document.
    ASSERT_TRUE(document.validate().has_value()) << outcome(document.validate());
    const auto arranged = run::phrase_run(document, {}, false, CancellationTest::never());
    ASSERT_TRUE(arranged.has_value()) << arranged.error().message();

    EXPECT_EQ(arranged->before, document);
    // All five tables are filled to the limit of 48, so each step had a real choice.
    EXPECT_EQ(arranged->candidate_counts, (std::vector<std::uint64_t>(5, 48)));
    EXPECT_TRUE(arranged->retained_only_steps.empty());
    ASSERT_TRUE(arranged->current.has_value());
    // A step's own positions lead its table, so the current progression is the route that picks
    // entry 0 everywhere.
    EXPECT_EQ(arranged->current->chosen, (std::vector<std::uint64_t>(5, 0)));
    // The comparison is strict: keeping the high G must cost more than moving it. A run that
    // merely returns the current route would fail here.
    EXPECT_LT(arranged->proposal.total_cost, arranged->current->total_cost);
    EXPECT_FALSE(arranged->proposal.cyclic);

    const Document& after = arranged->after;
    ASSERT_EQ(after.steps.size(), 5U);
    // C stays where it is and keeps its hand; the high G comes down to the
    // open position and loses the hand authored for the old frets.
    EXPECT_EQ(after.steps[0].shape, document.steps[0].shape);
    EXPECT_EQ(after.steps[2].shape.frets, g_major);
    EXPECT_FALSE(after.steps[2].shape.authored_fingering.has_value());
    // An arrangement may change frets and the hand that goes with them, but chord symbols and
    // intents have to come through untouched.
    for (std::size_t s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(after.steps[s].shape.chord, document.steps[s].shape.chord);
        EXPECT_EQ(after.steps[s].intent, document.steps[s].intent);
    }
    EXPECT_TRUE(after.validate().has_value());
}

// The draft is a copy of the step under the cursor. When the arrangement moves that step the draft
// has to follow, since a document whose draft and selected step disagree is invalid.
TEST(PhraseRun, MirrorsTheArrangedCursorStepIntoTheDraft) {
    std::vector<Step> steps = five_steps_with_high_g().steps;
    const Document document = progression(std::move(steps), 2);
    const auto arranged = run::phrase_run(document, {}, false, CancellationTest::never());
    ASSERT_TRUE(arranged.has_value()) << arranged.error().message();
    EXPECT_EQ(arranged->after.draft, arranged->after.steps[2].shape);
    EXPECT_EQ(arranged->after.draft_intent, arranged->after.steps[2].intent);
    EXPECT_EQ(arranged->after.draft.frets, g_major);
}

// Two steps have one move, from C to G. The wrapped job adds the way back from G to C, which makes
// two. The refused options leave one fingering per step, so only the count of moves differs
// between the rows.
TEST(PhraseRun, TheWrappedJobAlsoCostsTheReturnToTheFirstStep) {
    std::vector<Step> steps = {step("C", c_major), step("G", g_major)};
    const Document document = progression(std::move(steps));
    struct Row {
        SearchJob job;
        bool cyclic;
        std::size_t transitions;
    };
    const Row rows[] = {{SearchJob::OpenPhrase, false, 1}, {SearchJob::WrappedPhrase, true, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.job));
        const SearchOutcome outcome = run_search_job(
            SearchRequest{document, 1, refused_options(), row.job}, CancellationTest::never());
        // get_if gives null when the outcome holds something else, so a failed job is caught by
        // the assertion below before it is read.
        const auto* arranged = std::get_if<run::PhraseArrangement>(&outcome);
        ASSERT_NE(arranged, nullptr);
        EXPECT_EQ(arranged->proposal.cyclic, row.cyclic);
        EXPECT_EQ(arranged->proposal.transitions.size(), row.transitions);
    }
}

// The worker's outcome carries only the sentence. The error kind of the phrase run is not passed
// on.
TEST(PhraseRun, APhraseJobsFailureBecomesTheFailedOutcome) {
    const SearchOutcome outcome = run_search_job(
        SearchRequest{Document{}, 1, {}, SearchJob::OpenPhrase}, CancellationTest::never());
    EXPECT_EQ(outcome,
              SearchOutcome{SearchFailed{"Add progression steps before connecting voices"}});
}

// The detail next to the kind has to be of the type that kind expects: none, a step number, a
// search failure or a validation error, for example.
TEST(PhraseRunError, SaysWhyInTheWordsOfEachCheck) {
    using run::PhraseRunError;
    using run::PhraseRunErrorKind;
    namespace e = fret_core::phrase::arrangement_error;
    struct Row {
        PhraseRunError error;
        std::string expected;
    };
    // Step numbers are printed as given, 2 as "step 2", so whoever builds the error must already
    // count from one. Cancellation has two wordings, one for the run itself and one passed on from
    // the arrangement underneath.
    const Row rows[] = {
        {{PhraseRunErrorKind::InvalidDocument,
          ValidationError::plain(ValidationErrorKind::InvalidCapoOrTempo)},
         "Invalid capo or tempo"},
        {{PhraseRunErrorKind::NoSteps, {}}, "Add progression steps before connecting voices"},
        {{PhraseRunErrorKind::Cancelled, {}}, "Phrase arrangement cancelled"},
        {{PhraseRunErrorKind::LockedStepUnrealized, std::uint64_t{2}},
         "Locked step 2 still needs a realization"},
        {{PhraseRunErrorKind::StepSearch,
          run::StepSearchFailure{
              4, search::SearchFailure::plain(search::SearchFailureKind::HeldFretsOutsideWindows)}},
         "Step 4: The held frets lie outside this hand window"},
        {{PhraseRunErrorKind::Arrangement, fret_core::phrase::ArrangementError{e::NoRoute{}}},
         "No route satisfies the supplied physical transition constraints"},
        {{PhraseRunErrorKind::Arrangement, fret_core::phrase::ArrangementError{e::Cancelled{}}},
         "Phrase arrangement was cancelled"},
        {{PhraseRunErrorKind::InvalidArrangement,
          ValidationError::plain(ValidationErrorKind::DraftDisagreesWithStep)},
         "Selected step and editing shape disagree"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.error.message(), row.expected);
    }
}

} // namespace search_run_test
} // namespace
