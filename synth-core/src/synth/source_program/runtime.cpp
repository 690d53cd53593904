// The source program runtime: block events, the reserved-track check, the
// prefix commit, and a program's admission and commit within its group.
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/source_program/runtime.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <limits>

namespace synth_core {
namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Refusals here are built from the kind alone; a generation mismatch also carries both numbers and
// is made separately.
std::unexpected<SourceProgramError> refuse_step(SourceProgramErrorKind kind) noexcept {
    return std::unexpected(SourceProgramError::of(kind));
}

// The track an external command addresses, for the kinds that name one.
std::optional<std::uint64_t> addressed_track(const EngineCommand& command) noexcept {
    using C = EngineCommand;
    if (const auto* c = std::get_if<C::SetParameters>(&command.value)) {
        return c->track;
    }
    if (const auto* c = std::get_if<C::NoteEvent>(&command.value)) {
        return c->track;
    }
    if (const auto* c = std::get_if<C::TrackMute>(&command.value)) {
        return c->track;
    }
    // Commands that name no track end up here, and admits_legacy_event lets them through.
    return std::nullopt;
}

} // namespace

SourceProgramRuntime::SourceProgramRuntime(const PreparationContext* engine,
                                           std::shared_ptr<SourceProgramStatus> status) noexcept
    : engine_(engine), status_(std::move(status)) {
    LUTMORA_INVARIANT(status_ != nullptr, "a source program runtime shares its status");
}

// The release store makes values written before it visible to a reader that loads the status with
// acquire. commit_group relies on this by storing the health last when it publishes a program.
void SourceProgramRuntime::set_health(ProgramHealth health) noexcept {
    status_->status.store(static_cast<std::uint8_t>(health), std::memory_order_release);
}

// Without a program or cursor all four values become zero. They are separate relaxed stores, so a
// reader may see some from this block and others from the one before.
void SourceProgramRuntime::publish_cursor() noexcept {
    const SourceCursor* cursor = program_ && program_->cursor ? &*program_->cursor : nullptr;
    status_->position.store(cursor ? cursor->position() : 0, std::memory_order_relaxed);
    status_->loops.store(cursor ? cursor->loops() : 0, std::memory_order_relaxed);
    status_->revision.store(cursor ? cursor->revision() : 0, std::memory_order_relaxed);
    status_->running.store(cursor && cursor->running() ? 1 : 0, std::memory_order_relaxed);
}

// Fills the event buffer for the coming block and returns how many events it holds. A health other
// than Fine is sticky: each later block is refused with the matching reason until commit_group
// sets it back.
std::expected<std::uint64_t, SourceProgramRefusal>
SourceProgramRuntime::prepare_block(std::uint64_t frames, std::uint64_t room) noexcept {
    switch (status_->health()) {
    case ProgramHealth::Fine:
        break;
    case ProgramHealth::CursorCommit:
        return std::unexpected(SourceProgramRefusal::CursorCommit);
    case ProgramHealth::LegacyInput:
        return std::unexpected(SourceProgramRefusal::ExternalCommand);
    case ProgramHealth::EventCapacity:
    default:
        return std::unexpected(SourceProgramRefusal::EventCapacity);
    }
    // Cleared before the early returns below, so that event_block does not hand out the previous
    // block's events when there is no program.
    prepared_ = false;
    event_count_ = 0;
    if (!program_ || !program_->cursor) {
        return 0;
    }
    if (frames > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(SourceProgramRefusal::EventCapacity);
    }
    // The cursor gets no more slots than the caller has room for, nor more than the buffer holds:
    // with room for 10, it may write 10 events.
    const auto limit = static_cast<std::size_t>(std::min(room, most_events));
    const auto count = program_->cursor->prepare(frames, std::span(events_).first(limit));
    // A block that cannot be previewed marks the health, unlike the frame count check above, which
    // refuses just this one call.
    if (!count) {
        set_health(ProgramHealth::EventCapacity);
        return std::unexpected(SourceProgramRefusal::EventCapacity);
    }
    prepared_ = true;
    event_count_ = *count;
    return *count;
}

std::span<const schedule::ProgramEvent> SourceProgramRuntime::event_block() const noexcept {
    if (!prepared_) {
        return {};
    }
    return std::span(events_).first(static_cast<std::size_t>(event_count_));
}

// MIDI payloads are refused as soon as any track is reserved, whichever track they would reach.
// Other commands are judged by the track they name, so one for an unreserved track still passes.
bool SourceProgramRuntime::admits_legacy_event(const EventPayload& payload) const noexcept {
    const std::uint32_t kind = payload.kind();
    if (kind == static_cast<std::uint32_t>(PayloadKind::MidiMessage) ||
        kind == static_cast<std::uint32_t>(PayloadKind::MidiReset)) {
        return !any_reserved_;
    }
    const auto command = payload.command();
    if (!command) {
        return true;
    }
    const auto track = addressed_track(*command);
    return !track || !reserves(*track);
}

// From here on prepare_block refuses with ExternalCommand until a group is committed.
void SourceProgramRuntime::refuse_legacy_input() noexcept {
    set_health(ProgramHealth::LegacyInput);
}

// Ends the block opened by prepare_block and may accept fewer frames and events than were
// prepared. Without a program there is nothing to move on and the call succeeds.
bool SourceProgramRuntime::commit_block(std::uint64_t completed_frames,
                                        std::uint64_t committed_events) noexcept {
    if (!program_ || !program_->cursor) {
        return true;
    }
    if (!prepared_) {
        return false;
    }
    // Cleared before the outcome is known, so one prepared block can be committed once at most,
    // even when the commit fails.
    prepared_ = false;
    // With 5 events prepared, a count of 6 is refused before the cursor is asked. Either failure
    // marks the health, so playback stays refused until the next committed group.
    if (committed_events > event_count_ ||
        !program_->cursor->commit(completed_frames, committed_events)) {
        set_health(ProgramHealth::CursorCommit);
        return false;
    }
    publish_cursor();
    return true;
}

// build keeps tracks ascending, so the front is the lowest. A result of 0 can mean track 0 or no
// owned track.
std::uint64_t SourceProgramRuntime::first_owned_track() const noexcept {
    return program_ && !program_->tracks.empty() ? program_->tracks.front() : 0;
}

// Gathers the tracks to reset: all those of the current program, plus the new members' tracks that
// are sounding. Going through flags gives each track once and in order: program tracks 2 and 5
// with sounding members 5 and 7 give 2, 5, 7.
bool SourceProgramRuntime::collect_touched(const ReplacementRequest& request,
                                           const SynthEngine& engine) noexcept {
    std::array<bool, track_count> touched{};
    if (program_) {
        for (const std::uint8_t track : program_->tracks) {
            touched[track] = true;
        }
    }
    for (const ReplacementMember& member : request.members()) {
        if (member.track < track_count && engine.track_is_sounding(member.track)) {
            touched[member.track] = true;
        }
    }
    touched_count_ = 0;
    for (std::size_t t = 0; t < track_count; ++t) {
        if (!touched[t]) {
            continue;
        }
        // More tracks than the list can hold; preflight_group then refuses the group, so the
        // partial list is not used by a commit.
        if (touched_count_ == most_touched_tracks) {
            return false;
        }
        touched_[touched_count_++] = static_cast<std::uint8_t>(t);
    }
    return true;
}

// Checks a group without changing the current program, so a refusal leaves it as it was. The one
// thing written is the touched list, which admit_group and commit_group read afterwards; they must
// therefore run after this.
std::expected<void, SourceProgramError>
SourceProgramRuntime::preflight_group(ReplacementRequest& request, std::uint64_t /*frames*/,
                                      const SynthEngine& engine) noexcept {
    const SourceProgram* publication = request.program();
    if (publication == nullptr) {
        return refuse_step(SourceProgramErrorKind::TimelineInvalid);
    }
    if (publication->engine != engine_) {
        return refuse_step(SourceProgramErrorKind::WrongEngine);
    }
    if (publication->expected_generation != generation_) {
        return std::unexpected(
            SourceProgramError::generation_differs(publication->expected_generation, generation_));
    }
    // A Restart does not raise the generation, so it is still allowed at the largest value, where
    // adding one for an Install or Clear would wrap to zero.
    const bool publishes = publication->kind != PublicationKind::Restart;
    if (publishes && generation_ == max_u64) {
        return refuse_step(SourceProgramErrorKind::GenerationExhausted);
    }
    if (publishes && !collect_touched(request, engine)) {
        return refuse_step(SourceProgramErrorKind::DistinctTracks);
    }
    switch (publication->kind) {
    case PublicationKind::Clear:
        if (!request.members().empty() || publication->cursor) {
            return refuse_step(SourceProgramErrorKind::DistinctTracks);
        }
        return {};
    // A Restart acts on the program already installed, so it needs one and may bring neither
    // members nor a cursor.
    case PublicationKind::Restart:
        if (!program_ || !request.members().empty() || publication->cursor) {
            return refuse_step(SourceProgramErrorKind::NotEnabled);
        }
        return {};
    case PublicationKind::Install:
        break;
    }
    if (!publication->cursor) {
        return refuse_step(SourceProgramErrorKind::TimelineInvalid);
    }
    const auto members = request.members();
    if (members.size() != publication->tracks.size()) {
        return refuse_step(SourceProgramErrorKind::DistinctTracks);
    }
    // commit_group pairs members with tracks by index alone, so the order has to match here and
    // not just the set of tracks.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].track != publication->tracks[i] ||
            members[i].kind == MemberKind::MappingOwner) {
            return refuse_step(SourceProgramErrorKind::DistinctTracks);
        }
    }
    return {};
}

// Tries the new program's first block before anything is replaced, so that one with too many
// events is refused while the old program is still in place. The event buffer serves as scratch
// space.
std::expected<void, SourceProgramError>
SourceProgramRuntime::admit_group(ReplacementRequest& request, std::uint64_t frames,
                                  const SynthEngine& /*engine*/) noexcept {
    SourceProgram* publication = request.program();
    if (publication == nullptr || publication->kind != PublicationKind::Install) {
        return {};
    }
    // The first block must fit beside the track resets the commit sends.
    const std::uint64_t room = most_events - touched_count_;
    const auto count =
        publication->cursor->prepare(std::max<std::uint64_t>(frames, 1),
                                     std::span(events_).first(static_cast<std::size_t>(room)));
    // Dropped before the result is checked, so the cursor keeps no trial preview on either path.
    // The first real block has to call prepare again.
    publication->cursor->drop_preview();
    if (!count) {
        return refuse_step(SourceProgramErrorKind::EventCapacity);
    }
    return {};
}

// Carries out a group that has passed preflight and admission; it has no way to refuse, so broken
// expectations are invariant failures. Tracks are reset first, then ownership changes hands, then
// the new state is published.
void SourceProgramRuntime::commit_group(ReplacementRequest& request, SynthEngine& engine,
                                        ReplacementReport& report) noexcept {
    SourceProgram* publication = request.program();
    LUTMORA_INVARIANT(publication != nullptr, "entire group admitted before source commit");
    prepared_ = false;
    event_count_ = 0;
    if (publication->kind == PublicationKind::Restart) {
        LUTMORA_INVARIANT(program_ != nullptr, "entire group admitted before source commit");
        // Only a program not yet marked started counts a new start, so repeating a Restart does
        // not raise the count again. The Restart also clears a sticky health.
        if (!program_->started && program_->cursor && program_->cursor->running()) {
            program_->started = true;
            program_->starts += 1;
        }
        set_health(ProgramHealth::Fine);
        publish_cursor();
        return;
    }
    for (std::uint64_t i = 0; i < touched_count_; ++i) {
        const std::uint8_t track = touched_[i];
        // The track reset silences the new instrument and the replaced ones
        // in their old-tail slots alike (a 3 ms ramp), so that the slots
        // come free at once however often programs follow each other.
        const EventPayload reset(
            EngineCommand{EngineCommand::NoteEvent{TrackNoteEvent::silence_all(), track}});
        engine.apply_command(reset);
        report.program_commands[report.program_command_count++] = reset;
    }
    if (publication->kind == PublicationKind::Install) {
        const auto members = request.members();
        LUTMORA_INVARIANT(publication->track_generations.size() == members.size(),
                          "a program keeps one track slot per owned track");
        for (std::size_t i = 0; i < members.size(); ++i) {
            LUTMORA_INVARIANT(members[i].outcome && members[i].outcome->has_value(),
                              "entire group admitted before source commit");
            // Records the generation each member's replacement gave its track. The reservation
            // marks only accumulate here: neither a Clear nor a later Install takes back earlier
            // ones.
            publication->track_generations[i] = members[i].outcome->value();
            reserved_[publication->tracks[i]] = true;
            any_reserved_ = true;
        }
        publication->started = true;
    }
    // The old program leaves with the request, so it is not destroyed during the commit. This must
    // come before the assignment below, which would otherwise delete it on the spot; for a Clear
    // it leaves the runtime empty.
    request.retired_program() = std::move(program_);
    if (publication->kind == PublicationKind::Install) {
        program_ = std::move(request.program_box());
    }
    // Cannot wrap, because preflight_group refused the largest value.
    generation_ += 1;
    status_->publications.store(generation_, std::memory_order_relaxed);
    status_->program_id.store(program_ ? program_->publication_id : 0, std::memory_order_relaxed);
    publish_cursor();
    set_health(ProgramHealth::Fine);
}

} // namespace synth_core
