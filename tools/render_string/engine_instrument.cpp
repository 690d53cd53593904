// An instrument kind through the engine: two notes an octave apart, then
// until silent.
#include "engine_instrument.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

namespace render_string {
namespace {

using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::InstrumentDescription;
using synth_core::InstrumentParameters;
using synth_core::TrackNoteEvent;

// Looks up an instrument by name and plays it on a single engine track: a key, then its octave,
// then the ring-out through render_until_silent. instrument_named turns a name into a description,
// and for the sampler it first renders a recording with the pluck model, so that no sound file is
// needed. The description it returns is what render_engine_instrument expects.
constexpr float velocity = 0.85f;
// An upper limit on the wait for silence after the second release, not a fixed length.
constexpr double instrument_ring_seconds = 30.0;
constexpr double tail_seconds = 0.1;

// The sampler's sound: the pluck model's key 57 for two seconds at 44.1 kHz,
// rendered here, recorded at root key 57.
constexpr std::uint32_t sampled_rate = 44100;
constexpr std::uint8_t sampled_key = 57;
constexpr std::size_t sampled_frames = 2 * sampled_rate;

// Renders a single pluck voice offline and wraps the result as a sample. The note is never
// released, so the recording holds its natural decay, cut off at two seconds.
std::shared_ptr<const synth_core::SampleBuffer> sampled_pluck() {
    synth_core::PluckSynth pluck(1, synth_core::PluckParams{}, static_cast<float>(sampled_rate));
    pluck.note_on(sampled_key, 0.0f, velocity);
    std::vector<float> left(sampled_frames, 0.0f);
    std::vector<float> right(sampled_frames, 0.0f);
    constexpr std::size_t chunk = 256;
    for (std::size_t start = 0; start < sampled_frames; start += chunk) {
        // The last chunk is shorter: 344 full chunks cover 88064 of the 88200 frames, which leaves
        // 136.
        const std::size_t n = std::min(chunk, sampled_frames - start);
        pluck.render(std::span(left).subspan(start, n), std::span(right).subspan(start, n));
    }
    return synth_core::SampleBuffer::create(std::move(left), std::move(right), sampled_rate);
}

// The root key has to equal the key that was recorded; otherwise the sampler would transpose every
// note by the difference.
synth_core::SamplerParams sampled_tone() {
    synth_core::SamplerParams tone;
    tone.root_key = sampled_key;
    return tone;
}

struct NamedInstrument {
    std::string_view name;
    InstrumentParameters parameters;
};

// The names are what instrument_named matches, exactly and with case. A new row becomes playable
// at once, but the tool's usage and error texts list the names separately.
std::array<NamedInstrument, 7> named_instruments() {
    return {{
        {"pluck", InstrumentParameters::pluck({})},
        {"guitar", InstrumentParameters::guitar_synth({})},
        {"subtractive", InstrumentParameters::subtractive({})},
        {"additive", InstrumentParameters::additive({})},
        {"fm", InstrumentParameters::fm({})},
        {"sampler", InstrumentParameters::sampler(sampled_tone())},
        {"piano", InstrumentParameters::piano({})},
    }};
}

// Addresses track 0, the only track that render_engine_instrument creates.
EventPayload note_event(const TrackNoteEvent& event) {
    return EventPayload(EngineCommand{EngineCommand::NoteEvent{event, 0}});
}

} // namespace

std::optional<InstrumentDescription> instrument_named(std::string_view name) {
    for (const NamedInstrument& row : named_instruments()) {
        if (row.name != name) {
            continue;
        }
        InstrumentDescription description{row.parameters, 0};
        // The parameters carry no audio, so the sampler's recording is attached separately, and it
        // is rendered only when this kind is asked for.
        if (description.kind() == synth_core::InstrumentVariant::Sampler) {
            description.sample = sampled_pluck();
        }
        return description;
    }
    return std::nullopt;
}

std::expected<StereoRender, std::string>
render_engine_instrument(std::uint32_t sample_rate, const InstrumentDescription& instrument,
                         std::uint8_t key, double seconds) {
    synth_core::EngineDescription description;
    description.tracks.push_back(synth_core::TrackDescription{instrument, std::nullopt, 1.0f});
    const auto note_frames = static_cast<std::uint64_t>(seconds * sample_rate);
    // The key must be at most 115, so that the octave stays within the highest MIDI key, 127.
    const auto octave = static_cast<std::uint8_t>(key + 12);
    // Already in frame order, as the renderer requires. For 1 s at 48000 Hz the frames are 0,
    // 48000, 48000 and 96000; at the shared frame the first key is released before its octave
    // starts.
    const std::vector<ScheduledEvent> events{
        {0, note_event(TrackNoteEvent::note_on(key, 0.0f, velocity))},
        {note_frames, note_event(TrackNoteEvent::note_off(key))},
        {note_frames, note_event(TrackNoteEvent::note_on(octave, 0.0f, velocity))},
        {2 * note_frames, note_event(TrackNoteEvent::note_off(octave))},
    };
    // For notes of 1 s the ceiling is 32 s, and the 0.1 s tail has to fit within it.
    return render_until_silent(std::move(description), sample_rate, events,
                               2.0 * seconds + instrument_ring_seconds, tail_seconds);
}

} // namespace render_string
