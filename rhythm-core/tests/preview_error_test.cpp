// The sentence of every timeline and cursor refusal.
#include <rhythm_core/timeline/preview_error.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace {
namespace preview_error_test {

using rhythm_core::TimelinePreviewError;

// Builds an error directly from each kind in a table and compares its message with the full
// sentence, so any change of wording, even in punctuation, has to be made here as well.
TEST(TimelinePreviewError, EveryKindHasItsSentence) {
    struct Case {
        rhythm_core::TimelinePreviewErrorKind kind;
        std::string_view sentence;
    };
    // The rows are written out by hand, so a new kind is checked only once it has a row of its
    // own. The cursor and block walk tests repeat the sentences for stale previews and for too
    // many transitions, and a rewording of those must reach them too.
    const Case cases[] = {
        {rhythm_core::TimelinePreviewErrorKind::InvalidSize,
         "frame timeline exceeds its bounded size or has zero duration"},
        {rhythm_core::TimelinePreviewErrorKind::InvalidFrames,
         "frame events are descending or outside their segment"},
        {rhythm_core::TimelinePreviewErrorKind::IdentityExhausted,
         "cold timeline/cursor identity is exhausted"},
        {rhythm_core::TimelinePreviewErrorKind::ForeignTimeline,
         "cursor belongs to another immutable preparation"},
        {rhythm_core::TimelinePreviewErrorKind::StalePreview,
         "cursor preview is stale or belongs to another cursor"},
        {rhythm_core::TimelinePreviewErrorKind::InvalidLimits, "invalid cursor/block limits"},
        {rhythm_core::TimelinePreviewErrorKind::OutputTooSmall,
         "event output/budget cannot contain the whole preview; no state advanced"},
        {rhythm_core::TimelinePreviewErrorKind::TooManyTransitions,
         "block exceeds bounded loop transitions; no state advanced"},
        {rhythm_core::TimelinePreviewErrorKind::NotAPrefix,
         "audio/command prefix cannot be a committed prefix of this preview"},
        {rhythm_core::TimelinePreviewErrorKind::RevisionExhausted,
         "frame cursor clock or revision is exhausted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        // The kind is all the error is given, so the sentence cannot carry details such as the
        // frame or limit involved.
        EXPECT_EQ(TimelinePreviewError{c.kind}.message(), c.sentence);
    }
}

} // namespace preview_error_test
} // namespace
