// Sentences of the timeline and cursor refusals.
#include <rhythm_core/timeline/preview_error.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace rhythm_core {
namespace {

using Kind = TimelinePreviewErrorKind;

constexpr std::array<base_core::MessageRow<Kind>, 10> preview_sentences{{
    {Kind::InvalidSize, "frame timeline exceeds its bounded size or has zero duration"},
    {Kind::InvalidFrames, "frame events are descending or outside their segment"},
    {Kind::IdentityExhausted, "cold timeline/cursor identity is exhausted"},
    {Kind::ForeignTimeline, "cursor belongs to another immutable preparation"},
    {Kind::StalePreview, "cursor preview is stale or belongs to another cursor"},
    {Kind::InvalidLimits, "invalid cursor/block limits"},
    {Kind::OutputTooSmall,
     "event output/budget cannot contain the whole preview; no state advanced"},
    {Kind::TooManyTransitions, "block exceeds bounded loop transitions; no state advanced"},
    {Kind::NotAPrefix, "audio/command prefix cannot be a committed prefix of this preview"},
    {Kind::RevisionExhausted, "frame cursor clock or revision is exhausted"},
}};
static_assert(base_core::rows_in_order(preview_sentences));

} // namespace

std::string_view TimelinePreviewError::message() const noexcept {
    return base_core::sentence_of(kind, preview_sentences);
}

} // namespace rhythm_core
