// A prepared performance for a running output: a timeline of note commands
// for the tracks it owns, the cursor that plays it, and the publication it
// travels in (install, clear or restart, addressed to one engine and one
// program generation). Built on the publishing thread; the render thread
// only moves it.
#pragma once

#include <synth_core/synth/common/source_program_error.hpp>
#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/render/timed_event.hpp>
#include <synth_core/synth/engine/render/timed_event_frames.hpp>
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/source_program/callback_limits.hpp>

#include <rhythm_core/timeline/frame/cursor/frame_cursor.hpp>
#include <rhythm_core/timeline/frame_timeline.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

// A program's timeline holds engine events, each at its frame within its
// segment (the event's offset), as every performance timeline does.
using ProgramTimeline = rhythm_core::FrameTimeline<TimedEvent, EventPayload>;
using ProgramCursor = rhythm_core::FrameCursor<TimedEvent, EventPayload>;
using ProgramEmitted = rhythm_core::EmittedCommand<EventPayload>;

// The frame cursor of a program over its timeline: prepares a block (the
// commands of its next frames) and commits exactly the prefix the engine
// applied.
class SourceCursor {
public:
    // Refused with TimelineInvalid when a limit is out of range, the events
    // limit cannot hold the timeline's largest one-block demand, or the
    // cursor identities are exhausted.
    [[nodiscard]] static std::expected<SourceCursor, SourceProgramError>
    create(std::shared_ptr<const ProgramTimeline> timeline, const CallbackLimits& limits) noexcept;

    // The commands of the next `frames` frames into `out`; false when they
    // do not fit or the block is longer than the cursor allows. Keeps the
    // preview for commit.
    [[nodiscard]] std::optional<std::uint64_t> prepare(std::uint64_t frames,
                                                       std::span<ProgramEmitted> out) noexcept;
    // Commits `frames` frames and `events` commands of the kept preview;
    // false (nothing moves) without one, or when the prefix is not one.
    [[nodiscard]] bool commit(std::uint64_t frames, std::uint64_t events) noexcept;
    void drop_preview() noexcept { preview_.reset(); }
    [[nodiscard]] bool has_preview() const noexcept { return preview_.has_value(); }

    [[nodiscard]] std::uint64_t position() const noexcept {
        return cursor_.walk().absolute_position;
    }
    [[nodiscard]] std::uint64_t loops() const noexcept { return cursor_.walk().loop_count; }
    [[nodiscard]] std::uint64_t revision() const noexcept { return cursor_.revision(); }
    [[nodiscard]] bool running() const noexcept { return cursor_.running(); }
    [[nodiscard]] const ProgramTimeline& timeline() const noexcept { return *timeline_; }

private:
    SourceCursor(std::shared_ptr<const ProgramTimeline> timeline, ProgramCursor cursor) noexcept
        : timeline_(std::move(timeline)), cursor_(cursor) {}

    std::shared_ptr<const ProgramTimeline> timeline_;
    ProgramCursor cursor_;
    std::optional<rhythm_core::CursorPreview> preview_;
};

enum class PublicationKind : std::uint8_t {
    Install, // a program for its tracks, with one new instrument per track
    Clear,   // stops whatever plays, carrying nothing
    Restart, // plays the installed program again from its start
};

class SourceProgram {
public:
    PublicationKind kind = PublicationKind::Clear;
    std::uint64_t publication_id = 0;
    std::uint64_t expected_generation = 0;
    const PreparationContext* engine = nullptr; // the engine it was prepared for
    std::vector<std::uint8_t> tracks;           // owned, ascending
    std::optional<SourceCursor> cursor;         // for an install
    // Filled by the commit: the generation each owned track took.
    std::vector<std::uint64_t> track_generations;
    bool started = false;
    std::uint64_t starts = 0;

    [[nodiscard]] bool owns(std::uint64_t track) const noexcept;

    // True when every command of the timeline is an empty command or a
    // plain note command (note-on with key < 128, finite cents within
    // ±1200 and velocity in 0..=1; note-off with key < 128; release all;
    // silence all) for one of `tracks`.
    [[nodiscard]] static bool commands_within(const ProgramTimeline& timeline,
                                              std::span<const std::uint8_t> tracks) noexcept;
};

} // namespace synth_core
