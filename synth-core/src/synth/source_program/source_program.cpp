// The program's cursor over its timeline, and the check that a timeline
// plays only plain notes on the tracks the program owns.
#include <synth_core/synth/engine/replacement/replacement_request.hpp>
#include <synth_core/synth/source_program/source_program.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {

void SourceProgramDelete::operator()(SourceProgram* program) const noexcept {
    delete program;
}

// All three ranges include both ends, and a zero in any of them is refused.
bool CallbackLimits::publishable() const noexcept {
    return events >= 1 && events <= most_events && frames >= 1 &&
           frames <= rhythm_core::most_frames_per_block && loop_transitions >= 1 &&
           loop_transitions <= rhythm_core::most_loop_transitions_per_block;
}

// Only the event limit is checked here, against the cursor's own bound and not the one in
// publishable; the other limits are passed on to ProgramCursor::create. Every failure is reported
// as TimelineInvalid.
std::expected<SourceCursor, SourceProgramError>
SourceCursor::create(std::shared_ptr<const ProgramTimeline> timeline,
                     const CallbackLimits& limits) noexcept {
    const auto invalid =
        std::unexpected(SourceProgramError::of(SourceProgramErrorKind::TimelineInvalid));
    if (timeline == nullptr || limits.events < 1 ||
        limits.events > CallbackLimits::most_cursor_events) {
        return invalid;
    }
    auto cursor =
        ProgramCursor::create(*timeline, rhythm_core::CursorLimits{limits.events, limits.frames,
                                                                   limits.loop_transitions});
    if (!cursor) {
        return invalid;
    }
    // The cursor shares ownership of the timeline, because each preview and commit reads it again.
    return SourceCursor(std::move(timeline), *cursor);
}

// Discards the old preview first, so a failed call leaves nothing that commit could use by
// mistake. The result is the number of commands written to the span.
std::optional<std::uint64_t> SourceCursor::prepare(std::uint64_t frames,
                                                   std::span<ProgramEmitted> out) noexcept {
    preview_.reset();
    auto preview = cursor_.preview_block(*timeline_, frames, out);
    if (!preview) {
        return std::nullopt;
    }
    preview_ = *preview;
    return preview->commands;
}

// Needs a preview from prepare and uses it up whether or not the commit succeeds, so each commit
// must follow a fresh prepare.
bool SourceCursor::commit(std::uint64_t frames, std::uint64_t events) noexcept {
    if (!preview_) {
        return false;
    }
    auto committed = cursor_.commit_prefix(*timeline_, *preview_, frames, events);
    preview_.reset();
    return committed.has_value();
}

// Compares in 64 bits without narrowing the argument, so track 300 is not mistaken for track 44.
bool SourceProgram::owns(std::uint64_t track) const noexcept {
    return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

namespace {

// A bend of exactly 1200 cents either way passes and 1200.5 does not. Velocity 0 is accepted and
// still counts as a note on.
bool plain_note_on(const TrackNoteEvent& event) noexcept {
    return event.key < 128 && std::isfinite(event.cents) && std::fabs(event.cents) <= 1200.0f &&
           !std::isnan(event.velocity) && event.velocity >= 0.0f && event.velocity <= 1.0f;
}

// Empty payloads pass because they do nothing. Any other kind except a note event is refused, even
// when it addresses an owned track.
bool command_within(const EventPayload& payload, std::span<const std::uint8_t> tracks) noexcept {
    if (payload.kind() == static_cast<std::uint32_t>(PayloadKind::Empty)) {
        return true;
    }
    if (payload.kind() != static_cast<std::uint32_t>(PayloadKind::NoteEvent)) {
        return false;
    }
    const auto command = payload.command();
    if (!command) {
        return false;
    }
    // Relies on the kind check above: std::get throws if the command holds another alternative,
    // and in a noexcept function that ends the process.
    const auto& note = std::get<EngineCommand::NoteEvent>(command->value);
    if (std::find(tracks.begin(), tracks.end(), note.track) == tracks.end()) {
        return false;
    }
    const TrackNoteEvent& event = note.event;
    if (event.is(TrackNoteKind::NoteOn)) {
        return plain_note_on(event);
    }
    if (event.is(TrackNoteKind::NoteOff)) {
        return event.key < 128;
    }
    return event.is(TrackNoteKind::ReleaseAll) || event.is(TrackNoteKind::SilenceAll);
}

} // namespace

// Covers all five parts of the timeline, so nothing outside the owned tracks can turn up only at
// the loop wrap or the close. An empty part passes, since all_of is true for an empty range. build
// runs this once, before the program is published.
bool SourceProgram::commands_within(const ProgramTimeline& timeline,
                                    std::span<const std::uint8_t> tracks) noexcept {
    const auto timed = [&](std::span<const TimedEvent> commands) {
        return std::all_of(commands.begin(), commands.end(),
                           [&](const TimedEvent& c) { return command_within(c.payload, tracks); });
    };
    const auto untimed = [&](std::span<const EventPayload> payloads) {
        return std::all_of(payloads.begin(), payloads.end(),
                           [&](const EventPayload& p) { return command_within(p, tracks); });
    };
    return timed(timeline.leading()) && timed(timeline.cycle()) && timed(timeline.ending()) &&
           untimed(timeline.wrap()) && untimed(timeline.closing());
}

} // namespace synth_core
