// Display sentences of the recording refusals. The first two performance
// texts have no space before their figures: they are the system's own.
#include <synth_core/synth/output/recording/recording_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace synth_core::output {
namespace {

using PKind = PerformanceRecordingErrorKind;
using RKind = ReplacementRecordingErrorKind;

// A new kind needs a row at its enumerator's position and a higher count in the array type. If the
// count alone is raised, the last row is silently value-initialised, with no compile error from
// the array itself.
constexpr std::array<base_core::MessageRow<PKind>, 14> performance_sentences{{
    {PKind::SampleRate, "recording sample rate must be8..=384kHz"},
    {PKind::CapacityExceeded, "recording capacity exceeds16384 commands"},
    {PKind::WriterActive, "recording writer is still active"},
    {PKind::UnreadCommands, "recording queue has unread commands"},
    {PKind::InvalidTake, "take metadata, frame order or execution order is invalid"},
    {PKind::ExplicitGap, "take contains an explicit recording gap"},
    {PKind::PortableLimit, "take exceeds the portable command/byte limit"},
    {PKind::InvalidFile, "invalid or truncated performance file"},
    {PKind::UnsupportedVersion, "unsupported performance file version"},
    {PKind::ReplayRateMismatch, "replay engine sample rate does not match the take"},
    {PKind::ReplayBeyondTake, "replay block extends beyond the take or exhausts its frame clock"},
    {PKind::ReplayNeedsSlots, "replay block needs more preallocated command slots"},
    {PKind::ReplacementRefused,
     "a saved graph replacement was refused; project replay cannot continue"},
    {PKind::RenderingStoppedEarly,
     "DSP rendering stopped after a committed frame and command prefix"},
}};
// Lookup goes by kind, so a misordered table stops the build here instead of giving one refusal
// the sentence of another.
static_assert(base_core::rows_in_order(performance_sentences));

// The wrapping kinds show the wrapped error; their rows stay empty.
constexpr std::array<base_core::MessageRow<RKind>, 7> replacement_sentences{{
    {RKind::SnapshotBudget, "replacement snapshot capacity or byte budget is exhausted"},
    {RKind::IdentitiesExhausted, "replacement recording identities are exhausted"},
    {RKind::SampleRateDiffers,
     "replacement recording sample rate differs from the prepared engine"},
    {RKind::Scene, ""},
    {RKind::Effect, ""},
    {RKind::Performance, ""},
    {RKind::Replacement, ""},
}};
// The empty rows take part in this check too, so they have to stay although `message` returns
// before looking them up.
static_assert(base_core::rows_in_order(replacement_sentences));

} // namespace

std::string PerformanceRecordingError::message() const {
    return std::string(base_core::sentence_of(kind, performance_sentences));
}

// A wrapping kind speaks with the text of its cause. A channel capacity above the limit, for
// instance, is a wrapped CapacityExceeded and shows the performance sentence for it. Only the
// three plain kinds reach the table.
std::string ReplacementRecordingError::message() const {
    switch (kind) {
    case RKind::Scene:
        // The type asked for must match the cause stored under this kind; the same pairing holds
        // for the three cases below.
        return synth_core::message(base_core::cause_of<SceneError>(*this));
    case RKind::Effect:
        return fx_core::message(base_core::cause_of<fx_core::EffectGraphError>(*this));
    case RKind::Performance:
        return base_core::cause_of<PerformanceRecordingError>(*this).message();
    case RKind::Replacement:
        return synth_core::message(base_core::cause_of<ReplacementError>(*this));
    // Named one by one without a default, so a compiler that checks enum switches can point out a
    // newly added kind.
    case RKind::SnapshotBudget:
    case RKind::IdentitiesExhausted:
    case RKind::SampleRateDiffers:
        break;
    }
    return std::string(base_core::sentence_of(kind, replacement_sentences));
}

} // namespace synth_core::output
