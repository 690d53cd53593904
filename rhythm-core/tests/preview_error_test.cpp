// The sentence of every timeline and cursor refusal.
#include <rhythm_core/timeline/preview_error.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace {

using rhythm_core::TimelinePreviewError;
using Kind = rhythm_core::TimelinePreviewErrorKind;

TEST(TimelinePreviewError, EveryKindHasItsSentence) {
    struct Case {
        Kind kind;
        std::string_view sentence;
    };
    const Case cases[] = {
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(TimelinePreviewError{c.kind}.message(), c.sentence);
    }
}

} // namespace
