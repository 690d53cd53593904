// The sentence of every string-performance refusal.
#include <sequencer_core/string_performance/entry/performance_error.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace performance_error_test {

using namespace sequencer_core;
using Reason = InvalidInputReason;

// Errors are built through their factory functions and their messages compared with complete
// sentences, so a change of wording fails here. Errors that carry a position or a string print it
// inside the sentence, and a timeline error shows the sentence of the wrapped rhythm_core error
// with nothing added. Invalid input carries a reason that picks the second half of its sentence.
TEST(StringPerformanceError, EveryVariantShowsItsSentence) {
    struct Case {
        StringPerformanceError error;
        std::string sentence;
    };
    const Case cases[] = {
        {StringPerformanceError::plain(StringPerformanceErrorKind::InvalidSource),
         "invalid physical string source"},
        {StringPerformanceError::plain(StringPerformanceErrorKind::MixedContext),
         "a plan cannot mix physical/source contexts"},
        {StringPerformanceError::plain(StringPerformanceErrorKind::Bounds),
         "performance size or duration exceeds its finite bound"},
        {StringPerformanceError::tie_without_attack(2, 13, 5),
         "tie has no matching prior physical attack at pass 2, step 13, string 5"},
        {StringPerformanceError::return_tie_without_source(3),
         "return tie has no matching picked source on physical string 3"},
        {StringPerformanceError::plain(StringPerformanceErrorKind::DetuneInMidi),
         "MIDI detune needs an explicit bend-aware projection"},
        {StringPerformanceError::timeline(rhythm_core::TimelinePreviewError{
             rhythm_core::TimelinePreviewErrorKind::InvalidFrames}),
         "frame events are descending or outside their segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(c.error.message(), c.sentence);
    }
}

// The sentences share the prefix "invalid performance input: " and differ only in the part chosen
// by the reason, so two reasons that were swapped would be noticed.
TEST(StringPerformanceError, InvalidInputShowsItsExactReason) {
    struct Case {
        Reason reason;
        std::string sentence;
    };
    const Case cases[] = {
        {Reason::DuplicateAttack,
         "invalid performance input: duplicate attack frame on one physical string"},
        {Reason::InvalidStroke, "invalid performance input: invalid or unsorted stroke"},
        {Reason::InvalidStepClock, "invalid performance input: invalid step clock or duration"},
        {Reason::RepeatStepCount, "invalid performance input: repeat step count differs"},
        {Reason::FreshEntryReturnTie,
         "invalid performance input: fresh entry cannot infer a return tie"},
        {Reason::LoopNotStationary,
         "invalid performance input: loop did not reach a stationary event cycle"},
        {Reason::InvalidLoopEnding, "invalid performance input: invalid finite loop ending"},
        {Reason::LoopDeclaredEnd, "invalid performance input: loop uses its declared cycle end"},
    };
    // SCOPED_TRACE adds the expected sentence to a failure, which shows the row of the table that
    // went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(StringPerformanceError::invalid_input(c.reason).message(), c.sentence);
    }
}

// plain takes only a kind, so it has no pass, step or string to give a tie error. Such an error
// must end the program and not print a sentence with made-up positions.
TEST(StringPerformanceError, AKindWithoutItsCauseIsAProgramFault) {
    // EXPECT_DEATH runs the statement in a child process and matches the text against what it
    // writes to standard error. Building the error and reading its message are one statement, so
    // dying in either one satisfies the test.
    EXPECT_DEATH(
        (void)StringPerformanceError::plain(StringPerformanceErrorKind::TieWithoutAttack).message(),
        "a failure carries the cause of its kind");
}

} // namespace performance_error_test
} // namespace
