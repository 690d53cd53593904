// The compiled string commands as the engine events a performance plays.
#include "infra/audio/runtime/performance/engine_timeline.hpp"

#include <span>
#include <vector>

namespace lutmora_engine::performance {
namespace {

using sequencer_core::AppliedAction;
using sequencer_core::AppliedCommand;
using sequencer_core::AppliedPayload;
using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::TrackNoteEvent;

// Turns the compiled timeline of string commands into the timeline the engine plays.
// engine_timeline takes it segment by segment: the timed segments go through events, the wrap and
// closing lists through payloads, and both convert each element with engine_payload. That function
// picks the note event for the action and has note_event attach the string number. Nothing is kept
// between calls.
[[nodiscard]] EventPayload note_event(const TrackNoteEvent& event, std::uint8_t string) noexcept {
    return EventPayload(EngineCommand{EngineCommand::NoteEvent{event, string}});
}

// Gives one timed event per command in the same order, with the command's own frame, so timing
// passes through unchanged.
[[nodiscard]] std::vector<synth_core::TimedEvent> events(std::span<const AppliedCommand> commands) {
    std::vector<synth_core::TimedEvent> out;
    out.reserve(commands.size());
    for (const AppliedCommand& command : commands) {
        out.push_back(
            synth_core::TimedEvent{engine_payload(payload_of(command)), frame_of(command)});
    }
    return out;
}

[[nodiscard]] std::vector<EventPayload> payloads(std::span<const AppliedPayload> list) {
    std::vector<EventPayload> out;
    out.reserve(list.size());
    for (const AppliedPayload& payload : list) {
        out.push_back(engine_payload(payload));
    }
    return out;
}

} // namespace

EventPayload engine_payload(const AppliedPayload& payload) noexcept {
    switch (payload.action) {
    case AppliedAction::Nothing:
        // Nothing still yields an entry, an empty payload, so a converted list is as long as its
        // source.
        return EventPayload();
    case AppliedAction::Attack:
        return note_event(
            TrackNoteEvent::note_on(payload.pitch, payload.detune_cents, payload.velocity),
            payload.string);
    case AppliedAction::Release:
        return note_event(TrackNoteEvent::note_off(payload.pitch), payload.string);
    case AppliedAction::Choke:
        // A choke carries only its string; the payload's pitch, detune and velocity are not read.
        return note_event(TrackNoteEvent::silence_all(), payload.string);
    }
    // Reached only by an action that no case names, which then counts as nothing.
    return EventPayload();
}

std::expected<EngineTimeline, rhythm_core::TimelinePreviewError>
engine_timeline(const sequencer_core::CompileTimeline& timeline) {
    // Only a looping timeline has its cycle, ending and wrap read. One played once is built from
    // its leading events and closing payloads alone. Either factory's error goes back to the
    // caller as it is.
    if (timeline.looping()) {
        return EngineTimeline::create(timeline.duration(), events(timeline.leading()),
                                      events(timeline.cycle()), events(timeline.ending()),
                                      payloads(timeline.wrap()), payloads(timeline.closing()),
                                      true);
    }
    return EngineTimeline::single(timeline.duration(), events(timeline.leading()),
                                  payloads(timeline.closing()));
}

} // namespace lutmora_engine::performance
