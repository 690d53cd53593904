// The sentences of the source program refusals.
#include <synth_core/synth/common/source_program_error.hpp>

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>

namespace synth_core {
namespace {

using Kind = SourceProgramErrorKind;

constexpr std::array<base_core::MessageRow<Kind>, 17> sentences{{
    {Kind::Replacement, ""},
    {Kind::InvalidCallbackLimits, "invalid source-program callback limits"},
    {Kind::RateMismatch, "source program does not match the supplying engine rate"},
    {Kind::DistinctTracks, "source program needs distinct, generation-bound physical tracks"},
    {Kind::OutsideOwnedTracks, "source program contains a command outside its owned note tracks"},
    {Kind::LegacySequences, "source-program tracks must have empty legacy note sequences"},
    {Kind::TimelineInvalid, "source program timeline or cursor preparation is invalid"},
    {Kind::RecordingRefused, "source program structural recording preparation was refused"},
    {Kind::WrongEngine, "source program belongs to another engine"},
    {Kind::GenerationDiffers, ""},
    {Kind::GenerationExhausted, "source program generation is exhausted"},
    {Kind::EventCapacity, "source program event block exceeds the shared callback budget"},
    {Kind::ExternalCommand, "legacy input attempted to mutate a track reserved by source programs"},
    {Kind::CursorCommit, "source program cursor rejected its applied prefix"},
    {Kind::NotEnabled, "source programs were not enabled for this supplying output"},
    {Kind::OutputStopped, "the source program output has stopped"},
    {Kind::Superseded, "a later source publication superseded this request"},
}};
static_assert(base_core::rows_in_order(sentences));

} // namespace

std::string SourceProgramError::message() const {
    switch (kind) {
    case Kind::Replacement:
        LUTMORA_INVARIANT(replacement.has_value(),
                          "a replacement refusal of a program carries its error");
        return synth_core::message(*replacement);
    case Kind::GenerationDiffers:
        return fmt::format("source program generation differs: expected {}, actual {}", expected,
                           actual);
    default:
        return std::string(base_core::sentence_of(kind, sentences));
    }
}

} // namespace synth_core
