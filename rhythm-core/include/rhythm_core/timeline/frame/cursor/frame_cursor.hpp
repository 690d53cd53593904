// The cursor that plays a frame timeline block by block. A renderer previews
// a block (the commands of the next n frames and their offsets) without
// changing anything, renders with them, and commits the prefix it actually
// rendered. Only a commit, a Stop or a Finish moves the cursor, and each
// advances its revision, which makes every earlier preview stale: a renderer
// can never commit commands it did not preview against the current state.
#pragma once

#include <rhythm_core/timeline/frame/cursor/emitter.hpp>
#include <rhythm_core/timeline/frame/cursor/events.hpp>
#include <rhythm_core/timeline/frame/cursor/walk.hpp>
#include <rhythm_core/timeline/frame_timeline.hpp>
#include <rhythm_core/timeline/identity.hpp>
#include <rhythm_core/timeline/preview_error.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>

namespace rhythm_core {

namespace detail {
struct FrameCursorTestAccess;
} // namespace detail

template <typename Command, typename Payload>
class FrameCursor {
public:
    using Timeline = FrameTimeline<Command, Payload>;
    using Emitted = EmittedCommand<Payload>;

    // A cursor at the start of `timeline`, revision 0. Refused with
    // InvalidLimits when a limit is out of range or the events limit cannot
    // hold the larger of the closing payloads and the endings with the wrap
    // payloads (each goes out in one block), then IdentityExhausted.
    [[nodiscard]] static std::expected<FrameCursor, TimelinePreviewError>
    create(const Timeline& timeline, const CursorLimits& limits) {
        const std::uint64_t one_block_lists = std::max<std::uint64_t>(
            timeline.closing().size(), timeline.ending().size() + timeline.wrap().size());
        if (!limits.within_ranges() || limits.events_per_block < one_block_lists) {
            return refuse(TimelinePreviewErrorKind::InvalidLimits);
        }
        const auto identity = take_identity();
        if (!identity) {
            return std::unexpected(identity.error());
        }
        return FrameCursor(limits, timeline.identity(), *identity);
    }

    // The commands of the next `frames` frames, written into `buffer`; the
    // cursor does not change. Refused with ForeignTimeline for another
    // timeline, InvalidLimits for a block above the frame limit, and the
    // walk's refusals; OutputTooSmall when the commands do not fit in the
    // smaller of the buffer and the events limit.
    [[nodiscard]] std::expected<CursorPreview, TimelinePreviewError>
    preview_block(const Timeline& timeline, std::uint64_t frames, std::span<Emitted> buffer) const {
        if (timeline.identity() != timeline_identity_) {
            return refuse(TimelinePreviewErrorKind::ForeignTimeline);
        }
        if (frames > limits_.frames_per_block) {
            return refuse(TimelinePreviewErrorKind::InvalidLimits);
        }
        const EmitRequest request{static_cast<std::uint32_t>(frames), EmitMode::Preview,
                                  std::min<std::uint64_t>(limits_.events_per_block, buffer.size()),
                                  limits_.loop_transitions_per_block};
        // A dry run first, so that nothing is written for a refused block.
        WalkState counted = walk_;
        const auto count = emit_block(timeline, counted, request);
        if (!count) {
            return std::unexpected(count.error());
        }
        WalkState after = walk_;
        const auto written = emit_block(timeline, after, request, buffer.first(*count));
        if (!written) {
            return std::unexpected(written.error());
        }
        return CursorPreview{timeline_identity_, identity_, revision_, walk_, after,
                             *written,           frames};
    }

    // Commits the first `frames` frames and `events` commands of `preview`.
    // Refused, with the cursor unchanged, with ForeignTimeline, InvalidLimits
    // (a preview longer than the frame limit), StalePreview (made by another
    // cursor, against another revision or another walk state), NotAPrefix
    // (more than the preview holds, or a cut inside one frame's commands),
    // RevisionExhausted, and the walk's refusals.
    [[nodiscard]] std::expected<CommittedPrefix, TimelinePreviewError>
    commit_prefix(const Timeline& timeline, const CursorPreview& preview, std::uint64_t frames,
                  std::uint64_t events) {
        if (timeline.identity() != timeline_identity_) {
            return refuse(TimelinePreviewErrorKind::ForeignTimeline);
        }
        if (preview.frames > limits_.frames_per_block) {
            return refuse(TimelinePreviewErrorKind::InvalidLimits);
        }
        if (preview.timeline_identity != timeline_identity_ ||
            preview.cursor_identity != identity_ || preview.revision != revision_ ||
            preview.before != walk_) {
            return refuse(TimelinePreviewErrorKind::StalePreview);
        }
        if (frames > preview.frames || events > preview.commands) {
            return refuse(TimelinePreviewErrorKind::NotAPrefix);
        }
        if (revision_ == std::numeric_limits<std::uint64_t>::max()) {
            return refuse(TimelinePreviewErrorKind::RevisionExhausted);
        }
        WalkState next = walk_;
        const EmitRequest request{static_cast<std::uint32_t>(frames), EmitMode::Commit, events,
                                  limits_.loop_transitions_per_block};
        const auto committed = emit_block(timeline, next, request);
        if (!committed) {
            return std::unexpected(committed.error());
        }
        walk_ = next;
        ++revision_;
        return CommittedPrefix{frames, *committed, walk_, walk_.phase != WalkPhase::Done};
    }

    // Stops the timeline: the next block emits the closing payloads from the
    // first one and ends. Nothing happens to a cursor already stopping or
    // done. Clears a pending finish. Refused with RevisionExhausted, changing
    // nothing, when the revision cannot advance.
    [[nodiscard]] std::expected<void, TimelinePreviewError> stop() {
        if (walk_.phase == WalkPhase::Closing || walk_.phase == WalkPhase::Done) {
            return {};
        }
        if (revision_ == std::numeric_limits<std::uint64_t>::max()) {
            return refuse(TimelinePreviewErrorKind::RevisionExhausted);
        }
        ++revision_;
        walk_.phase = WalkPhase::Closing;
        walk_.segment_index = 0;
        walk_.ending = false;
        walk_.ending_latched = false;
        return {};
    }

    // Ends a loop at the end of the segment it is playing: endings not yet
    // reached in the segment play at their frames, those already passed at
    // the segment's end, then the wrap payloads. The anchor is the frame the
    // segment has reached now. A finite timeline just plays on to its end.
    // Nothing happens while a finish is pending or the cursor is stopping or
    // done. Refused with RevisionExhausted, changing nothing, when the
    // revision cannot advance.
    [[nodiscard]] std::expected<void, TimelinePreviewError> finish() {
        if (walk_.ending || walk_.phase == WalkPhase::Closing || walk_.phase == WalkPhase::Done) {
            return {};
        }
        if (revision_ == std::numeric_limits<std::uint64_t>::max()) {
            return refuse(TimelinePreviewErrorKind::RevisionExhausted);
        }
        ++revision_;
        walk_.ending = true;
        walk_.ending_anchor = walk_.segment_position;
        walk_.ending_latched = false;
        walk_.ending_index = 0;
        walk_.ending_batch_index = 0;
        return {};
    }

    [[nodiscard]] const CursorLimits& limits() const noexcept { return limits_; }
    [[nodiscard]] std::uint64_t timeline_identity() const noexcept { return timeline_identity_; }
    [[nodiscard]] std::uint64_t identity() const noexcept { return identity_; }
    [[nodiscard]] std::uint64_t revision() const noexcept { return revision_; }
    [[nodiscard]] const WalkState& walk() const noexcept { return walk_; }
    [[nodiscard]] bool running() const noexcept { return walk_.phase != WalkPhase::Done; }

private:
    friend struct detail::FrameCursorTestAccess;

    FrameCursor(const CursorLimits& limits, std::uint64_t timeline_identity,
                std::uint64_t identity) noexcept
        : limits_(limits), timeline_identity_(timeline_identity), identity_(identity) {}

    [[nodiscard]] static std::unexpected<TimelinePreviewError>
    refuse(TimelinePreviewErrorKind kind) noexcept {
        return std::unexpected(TimelinePreviewError{kind});
    }

    CursorLimits limits_{};
    std::uint64_t timeline_identity_ = 0;
    std::uint64_t identity_ = 0;
    std::uint64_t revision_ = 0;
    WalkState walk_{};
};

} // namespace rhythm_core
