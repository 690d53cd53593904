// Why a frame timeline or cursor could not be made, or why a preview or a
// commit was refused. Every refusal leaves the cursor as it was.
#pragma once

#include <cstdint>
#include <string_view>

namespace rhythm_core {

// Kinds 0 to 2 are raised where timelines and cursors are made; the preview,
// the commit, the walk and the transport controls raise 3 to 9.
enum class TimelinePreviewErrorKind : std::uint8_t {
    InvalidSize = 0,        // zero duration, or more entries than a timeline holds
    InvalidFrames = 1,      // descending frames, or a frame outside its segment
    IdentityExhausted = 2,  // the shared identity counter stands at its largest value
    ForeignTimeline = 3,    // the cursor was made for another timeline
    StalePreview = 4,       // the preview is out of date or was made by another cursor
    InvalidLimits = 5,      // cursor limits or block length out of range
    OutputTooSmall = 6,     // more commands than the buffer or the event limit
    TooManyTransitions = 7, // the block would cross too many loop boundaries
    NotAPrefix = 8,         // the committed frames and commands split the preview
    RevisionExhausted = 9,  // a frame count or the revision would pass its largest value
};

struct TimelinePreviewError {
    TimelinePreviewErrorKind kind = TimelinePreviewErrorKind::InvalidSize;

    // The fixed sentence of the kind, such as "cursor preview is stale or
    // belongs to another cursor".
    [[nodiscard]] std::string_view message() const noexcept;

    friend bool operator==(const TimelinePreviewError&, const TimelinePreviewError&) = default;
};

} // namespace rhythm_core
