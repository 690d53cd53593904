// The scheduler fixtures: spy engine, submitter, recorder and fake source programs.
#include "schedule_test_support.hpp"

namespace synth_core::testing {

// Builds the fixtures the scheduler tests share and reads back what a block did. Entries reach the
// shared state through the submitter or as raw pushes, render() passes them through the scheduler
// to the spy engine and the recorder, and keys_played() and recorded_notes() read those two ends.
// The fake programs' check turns away only a decoded note whose track is marked in reserved; other
// commands, and tracks past the end of the array, are admitted.
bool FakePrograms::admits_legacy_event(const EventPayload& payload) const noexcept {
    const std::optional<EngineCommand> command = payload.command();
    if (!command) {
        return true;
    }
    if (const auto* note = std::get_if<EngineCommand::NoteEvent>(&command->value)) {
        return note->track >= reserved.size() || !reserved[note->track];
    }
    return true;
}

// The scheduler and the submitter hold the same shared state, which is declared before both so
// that it exists when they are built.
ScheduledSpies::ScheduledSpies(std::size_t tracks, std::uint64_t capacity,
                               SpySource::Options options)
    : spies(tracks, options),
      shared(std::make_shared<schedule::SchedulerShared>(schedule::input_capacity(capacity))),
      scheduler(shared), submitter(shared),
      recorder(output::PerformanceRecorder::create(48000, 0, 16384).value()), left(4096),
      right(4096) {}

BlockOutcome ScheduledSpies::render(std::size_t frames, std::uint64_t room,
                                    schedule::SourcePrograms* programs) {
    // The buffers hold 4096 frames, and taking a longer first() of a span is undefined, so frames
    // must not exceed that.
    return scheduler.render_budgeted(spies.engine, std::span(left).first(frames),
                                     std::span(right).first(frames), room, programs,
                                     recorder.get());
}

schedule::Submission ScheduledSpies::notes(std::uint64_t due,
                                           std::initializer_list<std::uint8_t> keys,
                                           std::optional<std::uint8_t> gate) {
    std::vector<EventPayload> commands;
    for (const std::uint8_t key : keys) {
        commands.push_back(note_on(0, key));
    }
    // Unwraps the result, so this helper suits only submissions that must succeed; a test of a
    // refusal calls the submitter itself.
    return submitter.submit({due, commands, gate, true}).value();
}

std::vector<std::uint64_t> ScheduledSpies::keys_played() const {
    return spies.log.values(Call::Kind::NoteOn);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ScheduledSpies::recorded_notes() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> notes;
    std::array<output::RecordedCommand, 64> taken{};
    // Takes batches of up to 64 until one comes back empty, so a second call returns only what was
    // recorded since.
    while (const std::size_t count = recorder->shared()->take(taken)) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto* payload = std::get_if<EventPayload>(&taken[i].payload);
            if (payload == nullptr) {
                continue;
            }
            const std::optional<EngineCommand> command = payload->command();
            const auto* note =
                command ? std::get_if<EngineCommand::NoteEvent>(&command->value) : nullptr;
            if (note != nullptr && note->event.is(TrackNoteKind::NoteOn)) {
                notes.emplace_back(taken[i].frame, note->event.key);
            }
        }
    }
    return notes;
}

void push_raw(schedule::SchedulerShared& shared, const schedule::PendingEntry& entry) {
    // Counted before the entry is visible in the ring, so that pending cannot read zero while this
    // entry is already queued.
    shared.pending.fetch_add(1);
    shared.ring.push_all(std::span<const schedule::PendingEntry>(&entry, 1));
}

schedule::PendingEntry raw_note(std::uint64_t sequence, std::uint64_t due, std::uint8_t key,
                                std::uint16_t group_size, std::uint64_t epoch) {
    schedule::PendingEntry entry;
    entry.payload = note_on(0, key);
    entry.due = due;
    entry.sequence = sequence;
    entry.epoch = epoch;
    entry.group_size = group_size;
    return entry;
}

} // namespace synth_core::testing
