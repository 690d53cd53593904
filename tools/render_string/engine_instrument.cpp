// An instrument kind through the engine: two notes an octave apart, then
// until silent.
#include "engine_instrument.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>

#include <array>
#include <vector>

namespace render_string {
namespace {

using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::InstrumentDescription;
using synth_core::InstrumentParameters;
using synth_core::TrackNoteEvent;

constexpr float velocity = 0.85f;
constexpr double longest_ring_seconds = 30.0;
constexpr double tail_seconds = 0.1;

struct NamedInstrument {
    std::string_view name;
    InstrumentParameters parameters;
};

std::array<NamedInstrument, 4> named_instruments() {
    return {{
        {"pluck", InstrumentParameters::pluck({})},
        {"guitar", InstrumentParameters::guitar_synth({})},
        {"subtractive", InstrumentParameters::subtractive({})},
        {"additive", InstrumentParameters::additive({})},
    }};
}

EventPayload note_event(const TrackNoteEvent& event) {
    return EventPayload(EngineCommand{EngineCommand::NoteEvent{event, 0}});
}

} // namespace

std::optional<InstrumentDescription> instrument_named(std::string_view name) {
    for (const NamedInstrument& row : named_instruments()) {
        if (row.name == name) {
            return InstrumentDescription{row.parameters, 0};
        }
    }
    return std::nullopt;
}

std::expected<StereoRender, std::string>
render_engine_instrument(std::uint32_t sample_rate, const InstrumentDescription& instrument,
                         std::uint8_t key, double seconds) {
    synth_core::EngineDescription description;
    description.tracks.push_back(synth_core::TrackDescription{instrument, std::nullopt, 1.0f});
    const auto note_frames = static_cast<std::uint64_t>(seconds * sample_rate);
    const auto octave = static_cast<std::uint8_t>(key + 12);
    const std::vector<ScheduledEvent> events{
        {0, note_event(TrackNoteEvent::note_on(key, 0.0f, velocity))},
        {note_frames, note_event(TrackNoteEvent::note_off(key))},
        {note_frames, note_event(TrackNoteEvent::note_on(octave, 0.0f, velocity))},
        {2 * note_frames, note_event(TrackNoteEvent::note_off(octave))},
    };
    return render_until_silent(std::move(description), sample_rate, events,
                               2.0 * seconds + longest_ring_seconds, tail_seconds);
}

} // namespace render_string
