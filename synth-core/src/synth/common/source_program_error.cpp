// The sentences of the source program refusals.
#include <synth_core/synth/common/source_program_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core {
namespace {

// Turns a refusal of a source program into its sentence. Kinds with fixed text are looked up in
// this table, while a replacement refusal passes on the message of the error it carries and a
// generation mismatch formats its two numbers. Those two kinds still take up a row here, because
// the rows must follow the enumerators by value.
constexpr std::array<base_core::MessageRow<SourceProgramErrorKind>, 17> sentences{{
    {SourceProgramErrorKind::Replacement, ""},
    {SourceProgramErrorKind::InvalidCallbackLimits, "invalid source-program callback limits"},
    {SourceProgramErrorKind::RateMismatch,
     "source program does not match the supplying engine rate"},
    {SourceProgramErrorKind::DistinctTracks,
     "source program needs distinct, generation-bound physical tracks"},
    {SourceProgramErrorKind::OutsideOwnedTracks,
     "source program contains a command outside its owned note tracks"},
    {SourceProgramErrorKind::LegacySequences,
     "source-program tracks must have empty legacy note sequences"},
    {SourceProgramErrorKind::TimelineInvalid,
     "source program timeline or cursor preparation is invalid"},
    {SourceProgramErrorKind::RecordingRefused,
     "source program structural recording preparation was refused"},
    {SourceProgramErrorKind::WrongEngine, "source program belongs to another engine"},
    {SourceProgramErrorKind::GenerationDiffers, ""},
    {SourceProgramErrorKind::GenerationExhausted, "source program generation is exhausted"},
    {SourceProgramErrorKind::EventCapacity,
     "source program event block exceeds the shared callback budget"},
    {SourceProgramErrorKind::ExternalCommand,
     "legacy input attempted to mutate a track reserved by source programs"},
    {SourceProgramErrorKind::CursorCommit, "source program cursor rejected its applied prefix"},
    {SourceProgramErrorKind::NotEnabled,
     "source programs were not enabled for this supplying output"},
    {SourceProgramErrorKind::OutputStopped, "the source program output has stopped"},
    {SourceProgramErrorKind::Superseded, "a later source publication superseded this request"},
}};
// Proves at compile time that row i holds the enumerator of value i. Swapping two rows, or
// inserting a kind in the middle of the enumeration without its row, stops the build here.
static_assert(base_core::rows_in_order(sentences));

} // namespace

std::string SourceProgramError::message() const {
    switch (kind) {
    case SourceProgramErrorKind::Replacement:
        // The optional is dereferenced on the next line, so whoever builds a refusal of this kind
        // must fill in the replacement error.
        LUTMORA_INVARIANT(replacement.has_value(),
                          "a replacement refusal of a program carries its error");
        return synth_core::message(*replacement);
    case SourceProgramErrorKind::GenerationDiffers:
        // With expected 4 and actual 6 the text ends in "expected 4, actual 6".
        return fmt::format("source program generation differs: expected {}, actual {}", expected,
                           actual);
    // A new kind with fixed text needs just a row, but one that carries data needs its own case,
    // and this default keeps the compiler from pointing that out.
    default:
        return std::string(base_core::sentence_of(kind, sentences));
    }
}

} // namespace synth_core
