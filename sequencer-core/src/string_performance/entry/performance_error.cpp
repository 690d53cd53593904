// Sentences of the string-performance refusals.
#include <sequencer_core/string_performance/entry/performance_error.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace sequencer_core {
namespace {

using Reason = InvalidInputReason;

// Kinds with a value hold the sentence's fixed text with one brace per value.
constexpr std::array<base_core::MessageRow<StringPerformanceErrorKind>, 8> performance_sentences{{
    {StringPerformanceErrorKind::InvalidSource, "invalid physical string source"},
    {StringPerformanceErrorKind::MixedContext, "a plan cannot mix physical/source contexts"},
    {StringPerformanceErrorKind::InvalidInput, "invalid performance input: {}"},
    {StringPerformanceErrorKind::Bounds, "performance size or duration exceeds its finite bound"},
    {StringPerformanceErrorKind::TieWithoutAttack,
     "tie has no matching prior physical attack at pass {}, step {}, string {}"},
    {StringPerformanceErrorKind::ReturnTieWithoutSource,
     "return tie has no matching picked source on physical string {}"},
    {StringPerformanceErrorKind::DetuneInMidi,
     "MIDI detune needs an explicit bend-aware projection"},
    {StringPerformanceErrorKind::Timeline, "{}"},
}};
// The build stops if the rows fail this order check, so a new kind needs its row in the right
// place, a larger array extent and a case in message().
static_assert(base_core::rows_in_order(performance_sentences));

constexpr std::array<base_core::MessageRow<Reason>, 8> reason_sentences{{
    {Reason::DuplicateAttack, "duplicate attack frame on one physical string"},
    {Reason::InvalidStroke, "invalid or unsorted stroke"},
    {Reason::InvalidStepClock, "invalid step clock or duration"},
    {Reason::RepeatStepCount, "repeat step count differs"},
    {Reason::FreshEntryReturnTie, "fresh entry cannot infer a return tie"},
    {Reason::LoopNotStationary, "loop did not reach a stationary event cycle"},
    {Reason::InvalidLoopEnding, "invalid finite loop ending"},
    {Reason::LoopDeclaredEnd, "loop uses its declared cycle end"},
}};
// These texts are fragments that fill the brace of the InvalidInput sentence, which is why they
// carry no prefix of their own.
static_assert(base_core::rows_in_order(reason_sentences));

} // namespace

std::string_view reason_text(InvalidInputReason reason) noexcept {
    return base_core::sentence_of(reason, reason_sentences);
}

// The kind decides which type of cause is read, so an error must be built with the cause that its
// kind expects. RepeatStepCount, for example, reads "invalid performance input: repeat step count
// differs".
std::string StringPerformanceError::message() const {
    const std::string_view sentence = base_core::sentence_of(kind, performance_sentences);
    switch (kind) {
    case StringPerformanceErrorKind::InvalidSource:
    case StringPerformanceErrorKind::MixedContext:
    case StringPerformanceErrorKind::Bounds:
    case StringPerformanceErrorKind::DetuneInMidi:
        return std::string(sentence);
    case StringPerformanceErrorKind::InvalidInput:
        // The sentence comes from a table at run time, so fmt cannot check it while compiling. The
        // braces in the row and the arguments here must be kept in step by hand, as a brace
        // without an argument makes fmt throw.
        return fmt::format(fmt::runtime(sentence),
                           reason_text(base_core::cause_of<InvalidInputReason>(*this)));
    case StringPerformanceErrorKind::TieWithoutAttack: {
        const auto& at = base_core::cause_of<TieLocation>(*this);
        // The arguments fill the braces from left to right, so their order must follow the
        // sentence. The tracker walk passes indices counted from 0, so the very first step is
        // reported as pass 0, step 0.
        return fmt::format(fmt::runtime(sentence), at.pass, at.step, at.string);
    }
    case StringPerformanceErrorKind::ReturnTieWithoutSource:
        return fmt::format(fmt::runtime(sentence), base_core::cause_of<std::size_t>(*this));
    case StringPerformanceErrorKind::Timeline:
        // The timeline error supplies the whole message, so this kind's row is not formatted.
        return std::string(base_core::cause_of<rhythm_core::TimelinePreviewError>(*this).message());
    }
    // Reached only when the kind holds none of the listed values. Leaving out a default case lets
    // compilers warn about a kind that has no case.
    return std::string(sentence);
}

} // namespace sequencer_core
