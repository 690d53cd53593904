// Sentences of the timeline and cursor refusals.
#include <rhythm_core/timeline/preview_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace rhythm_core {
namespace {

// Gives each refusal kind its fixed sentence through one constant table, which message() searches
// by the error's kind. The ten rows stand in the order of the enum values, 0 to 9, so StalePreview
// = 4 is the fifth row. A new kind needs its row at the matching place and a larger array size,
// since an eleventh row does not compile with the size at 10.
constexpr std::array<base_core::MessageRow<TimelinePreviewErrorKind>, 10> preview_sentences{{
    {TimelinePreviewErrorKind::InvalidSize,
     "frame timeline exceeds its bounded size or has zero duration"},
    {TimelinePreviewErrorKind::InvalidFrames,
     "frame events are descending or outside their segment"},
    {TimelinePreviewErrorKind::IdentityExhausted, "cold timeline/cursor identity is exhausted"},
    {TimelinePreviewErrorKind::ForeignTimeline, "cursor belongs to another immutable preparation"},
    {TimelinePreviewErrorKind::StalePreview,
     "cursor preview is stale or belongs to another cursor"},
    {TimelinePreviewErrorKind::InvalidLimits, "invalid cursor/block limits"},
    {TimelinePreviewErrorKind::OutputTooSmall,
     "event output/budget cannot contain the whole preview; no state advanced"},
    {TimelinePreviewErrorKind::TooManyTransitions,
     "block exceeds bounded loop transitions; no state advanced"},
    {TimelinePreviewErrorKind::NotAPrefix,
     "audio/command prefix cannot be a committed prefix of this preview"},
    {TimelinePreviewErrorKind::RevisionExhausted, "frame cursor clock or revision is exhausted"},
}};
// Checked while compiling, so a table that fails the check stops the build instead of pairing a
// refusal with the wrong sentence.
static_assert(base_core::rows_in_order(preview_sentences));

} // namespace

std::string_view TimelinePreviewError::message() const noexcept {
    return base_core::sentence_of(kind, preview_sentences);
}

} // namespace rhythm_core
