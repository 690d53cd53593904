// Phrase plans: weights, defaults, refusal sentences and the phrase check in its order.
#include <fret_core/phrase/plan/check.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/phrase/plan/weights.hpp>

#include "phrase_shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace phrase_plan_test {

using namespace fret_core::phrase;
using namespace fret_core::notation;
using fret_core::sounding;
using fret_core::SoundingShape;
namespace e = arrangement_error;

// Pins the plain data around a phrase plan: how weights print, the default configuration, the
// sentence behind each refusal and the names of the stages. It then runs scoring::check_phrase
// over phrases built by free_step and free_steps, which hold copies of one valid shape so that
// only the counts, locks and budgets under test can fail. The check reports the first failure it
// meets, so several cases carry two faults to show which one wins. Errors store indexes from zero
// and print them from one.
TEST(PhraseWeights, PrintsEveryFieldByNameInDeclarationOrder) {
    struct Case {
        std::string name;
        Weights weights;
        std::string printed;
    };
    // The second row gives each field its own value, so two fields swapped in the printer would
    // show up. It is filled by position and therefore also fixes the declaration order; 0 and
    // 65535 are the ends of the unsigned 16-bit range.
    const Case cases[] = {
        {"defaults",
         {},
         "Weights { voice_semitone: 4, voice_entry_exit: 48, bass_semitone: 2, top_semitone: 3, "
         "hand_fret: 6, pressed_fret: 2, press_coordinate: 2, changed_string: 2, static_span: 1, "
         "static_fingers: 1, static_barre: 1 }"},
        {"every field distinct, extremes included",
         {0, 65535, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         "Weights { voice_semitone: 0, voice_entry_exit: 65535, bass_semitone: 3, top_semitone: 4, "
         "hand_fret: 5, pressed_fret: 6, press_coordinate: 7, changed_string: 8, static_span: 9, "
         "static_fingers: 10, static_barre: 11 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_string(c.weights), c.printed);
    }
}

TEST(PhraseConfig, DefaultsAreTheProgramsValues) {
    // Other tests lean on these values without naming them: the static costs and the move cost of
    // 34 in the optimizer tests hold only under the default weights.
    const ArrangementConfig config;
    EXPECT_EQ(config.candidate_edge_budget, 2'000'000u);
    EXPECT_EQ(config.path_search_budget, 16'000'000u);
    EXPECT_EQ(config.weights, Weights{});
    EXPECT_FALSE(config.cyclic);
}

TEST(ArrangementErrorText, EveryVariantShowsItsSentence) {
    // Kind and sentence are listed separately because several errors can share a kind; the four
    // Fretting rows differ only in their text.
    struct Case {
        ArrangementError error;
        ArrangementErrorKind kind;
        std::string text;
    };
    // Views a string literal, which lives as long as the program, so the error built from it below
    // cannot be left with a dangling reason.
    const std::string_view consistency =
        "String frets and sounding pitches disagree or exceed their range";
    // The order of the indexes differs between errors. InvalidVoicing{0, 1} holds the step first
    // and prints step 1, voicing 2, while LockedVoicingMissing{4, 2} and UnavailableChoice{2, 0}
    // hold the voicing first and print voicing 5 at step 3 and voicing 3 at step 1. The largest
    // 64-bit value checks that counts print as unsigned.
    const Case cases[] = {
        {{e::NoSteps{}}, ArrangementErrorKind::NoSteps, "Add a progression step before arranging"},
        {{e::NoRoute{}},
         ArrangementErrorKind::NoRoute,
         "No route satisfies the supplied physical transition constraints"},
        {{e::ConstrainedStepLimit{5, 4}},
         ArrangementErrorKind::ConstrainedStepLimit,
         "A constrained phrase has 5 steps; the limit is 4"},
        {{e::StepLimit{65}},
         ArrangementErrorKind::StepLimit,
         "A phrase has 65 steps; the limit is 64"},
        {{e::NoEligibleVoicings{1}},
         ArrangementErrorKind::NoEligibleVoicings,
         "Step 2 has no eligible voicings"},
        {{e::TooManyVoicings{0, 257}},
         ArrangementErrorKind::TooManyVoicings,
         "Step 1 has 257 voicings; the limit is 256"},
        {{e::Fretting{fret_core::fretting::SoundingError::OpenPitchAboveMidi}},
         ArrangementErrorKind::Fretting,
         "An open-string pitch exceeds MIDI 127"},
        {{e::Fretting{fret_core::fretting::SoundingError::FretZeroNotOpen}},
         ArrangementErrorKind::Fretting,
         "Fret zero must be represented as Open"},
        {{e::Fretting{fret_core::fretting::SoundingError::FretAboveRange}},
         ArrangementErrorKind::Fretting,
         "A fret exceeds the instrument range"},
        {{e::Fretting{fret_core::fretting::SoundingError::FrettedPitchAboveMidi}},
         ArrangementErrorKind::Fretting,
         "A fretted pitch exceeds MIDI 127"},
        {{e::InvalidVoicing{0, 1, consistency}},
         ArrangementErrorKind::InvalidVoicing,
         "Step 1, voicing 2: String frets and sounding pitches disagree or exceed their range"},
        {{e::LockedVoicingMissing{4, 2}},
         ArrangementErrorKind::LockedVoicingMissing,
         "The locked voicing 5 does not exist at step 3"},
        {{e::UnavailableChoice{2, 0}},
         ArrangementErrorKind::UnavailableChoice,
         "Voicing 3 is unavailable or conflicts with the locked choice at step 1"},
        {{e::SelectionLength{3, 2}},
         ArrangementErrorKind::SelectionLength,
         "A selection needs 3 steps, received 2"},
        {{e::UnsupportedBudgets{}},
         ArrangementErrorKind::UnsupportedBudgets,
         "Arrangement budgets exceed their supported bounds"},
        {{e::Cancelled{}}, ArrangementErrorKind::Cancelled, "Phrase arrangement was cancelled"},
        {{e::EvaluationLimit{50, ArrangementStage::CandidateEdges, 49}},
         ArrangementErrorKind::EvaluationLimit,
         "This phrase requires 50 CandidateEdges evaluations; the configured limit is 49. No "
         "candidate set was silently reduced"},
        {{e::EvaluationLimit{18446744073709551615u, ArrangementStage::PathSearch, 0}},
         ArrangementErrorKind::EvaluationLimit,
         "This phrase requires 18446744073709551615 PathSearch evaluations; the configured limit "
         "is 0. No candidate set was silently reduced"},
        {{e::BudgetReached{ArrangementStage::PathSearch, 16000000, 16000000}},
         ArrangementErrorKind::BudgetReached,
         "Phrase arrangement reached the PathSearch budget (16000000/16000000); no partial result "
         "was applied"},
        {{e::BudgetReached{ArrangementStage::CandidateEdges, 3, 3}},
         ArrangementErrorKind::BudgetReached,
         "Phrase arrangement reached the CandidateEdges budget (3/3); no partial result was "
         "applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.message(), c.text);
    }
}

// These names are also part of the budget sentences, so renaming a stage changes what a refusal
// says.
TEST(ArrangementStage, DisplaysItsName) {
    EXPECT_EQ(display_name(ArrangementStage::CandidateEdges), "CandidateEdges");
    EXPECT_EQ(display_name(ArrangementStage::PathSearch), "PathSearch");
}

// Makes an unlocked step of identical candidates. The check looks at their number and not their
// content, so copies are enough, and a count such as 257 stays cheap to write.
PhraseStep free_step(std::size_t candidates) {
    const SoundingShape shape = sounding({x, f(3), f(2), o, f(1), o});
    return PhraseStep{std::nullopt, std::vector<SoundingShape>(candidates, shape)};
}

// Each step is its own copy, so a test can lock or empty one of them and leave the rest as they
// were.
std::vector<PhraseStep> free_steps(std::size_t steps, std::size_t candidates) {
    return std::vector<PhraseStep>(steps, free_step(candidates));
}

TEST(CheckPhrase, RefusesInItsOrderAndReportsTheFirstFailure) {
    struct Case {
        std::string name;
        std::vector<PhraseStep> steps;
        std::uint64_t limit;
        ArrangementConfig config;
        // Empty means that the phrase must pass the check.
        std::optional<std::string> refusal;
    };
    // Both budgets are one over here, for the cases where another failure has to be reported
    // first.
    ArrangementConfig out_of_bounds;
    out_of_bounds.candidate_edge_budget = max_candidate_edge_budget + 1;
    out_of_bounds.path_search_budget = max_path_search_budget + 1;
    ArrangementConfig at_bounds;
    at_bounds.candidate_edge_budget = max_candidate_edge_budget;
    at_bounds.path_search_budget = max_path_search_budget;
    // The two budgets share one sentence, so each is also pushed over its bound alone; otherwise a
    // check that looked at only one of them would go unnoticed.
    ArrangementConfig edge_over;
    edge_over.candidate_edge_budget = max_candidate_edge_budget + 1;
    ArrangementConfig path_over;
    path_over.path_search_budget = max_path_search_budget + 1;
    // Zero is within bounds. Whether it is enough for a given phrase is decided later by the
    // optimizer, and a single step needs no evaluations at all.
    ArrangementConfig zero;
    zero.candidate_edge_budget = 0;
    zero.path_search_budget = 0;

    std::vector<PhraseStep> second_empty = free_steps(2, 1);
    second_empty[1].candidates.clear();
    // Four candidates have indexes 0 to 3. Lock 4 is the first one refused, and lock 3 in the next
    // phrase the last one accepted.
    std::vector<PhraseStep> third_locked_past = free_steps(3, 4);
    third_locked_past[2].locked = 4;
    std::vector<PhraseStep> locked_last = free_steps(3, 4);
    locked_last[2].locked = 3;
    // Step 1 is locked past its two candidates and step 2 has none. Only the fault of step 1 may
    // be reported, which shows that the walk stops at the first bad step.
    std::vector<PhraseStep> later_failures_hidden = free_steps(3, 2);
    later_failures_hidden[0].locked = 2;
    later_failures_hidden[1].candidates.clear();

    // The limits are tested on both sides: 64 steps pass and 65 fail, 256 candidates pass and 257
    // fail. The empty phrase and the one of 65 steps also carry bad budgets, and the step count is
    // reported before them.
    const Case cases[] = {
        {"no steps, budgets out of bounds",
         {},
         64,
         out_of_bounds,
         "Add a progression step before arranging"},
        {"65 steps under 64", free_steps(65, 1), 64, {}, "A phrase has 65 steps; the limit is 64"},
        {"5 steps under 4",
         free_steps(5, 1),
         4,
         {},
         "A constrained phrase has 5 steps; the limit is 4"},
        {"step limit before budgets", free_steps(65, 1), 64, out_of_bounds,
         "A phrase has 65 steps; the limit is 64"},
        {"64 steps under 64", free_steps(64, 1), 64, {}, std::nullopt},
        {"budgets at their bounds", free_steps(2, 1), 64, at_bounds, std::nullopt},
        {"edge budget one over", free_steps(2, 1), 64, edge_over,
         "Arrangement budgets exceed their supported bounds"},
        {"path budget one over", free_steps(2, 1), 64, path_over,
         "Arrangement budgets exceed their supported bounds"},
        {"budgets of zero pass the check", free_steps(2, 1), 64, zero, std::nullopt},
        {"second step without candidates", second_empty, 64, {}, "Step 2 has no eligible voicings"},
        {"257 candidates at step 1",
         free_steps(1, 257),
         64,
         {},
         "Step 1 has 257 voicings; the limit is 256"},
        {"256 candidates", free_steps(1, 256), 64, {}, std::nullopt},
        {"third step locked past its four candidates",
         third_locked_past,
         64,
         {},
         "The locked voicing 5 does not exist at step 3"},
        {"locked to the last candidate", locked_last, 64, {}, std::nullopt},
        {"steps are checked in order",
         later_failures_hidden,
         64,
         {},
         "The locked voicing 3 does not exist at step 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = scoring::check_phrase(c.steps, c.limit, c.config);
        if (!c.refusal) {
            // The message is streamed only when the expectation fails, so error() is not read from
            // a result that holds no error.
            EXPECT_TRUE(checked.has_value()) << checked.error().message();
            // An accepted phrase has no error to compare, so the refusal checks below must be
            // skipped.
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message(), *c.refusal);
    }
}

// A candidate whose states and pitches disagree passes here, because the check covers only counts,
// locks and budgets. The optimizer tests show the same fault refused once drive or
// score_assignment handles the candidates.
TEST(CheckPhrase, DoesNotLookIntoTheCandidates) {
    PhraseStep step = free_step(2);
    step.candidates[1].pitches[1].reset(); // a sounding state without a pitch
    const std::vector<PhraseStep> steps = {step};
    EXPECT_TRUE(scoring::check_phrase(steps, 64, {}).has_value());
}

} // namespace phrase_plan_test
} // namespace
