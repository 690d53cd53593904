// The E major chord through the engine: tracks, timed events, blocks until
// silent.
#include "engine_chord.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>

#include <algorithm>
#include <array>

namespace render_string {
namespace {

using synth_core::EngineCommand;
using synth_core::EventPayload;
using synth_core::TrackNoteEvent;

// Plays one strummed chord by describing six guitar tracks, listing a note-on and a note-off for
// each, and handing both to render_until_silent. six_strings and strum are tied by position: the
// index that places a string in the description is also the track number in its events, so both
// must keep the same low-to-high order.
constexpr double strum_seconds = 0.015;
constexpr double longest_ring_seconds = 30.0;
constexpr std::array<std::uint8_t, 6> standard_tuning{40, 45, 50, 55, 59, 64};
constexpr std::array<std::uint8_t, 6> e_major{40, 47, 52, 56, 59, 64}; // 022100

synth_core::EngineDescription six_strings() {
    synth_core::EngineDescription description;
    for (std::size_t string = 0; string < standard_tuning.size(); ++string) {
        synth_core::GuitarConfig config;
        config.open_note = standard_tuning[string];
        config.string_index = static_cast<std::uint8_t>(string);
        config.level = 0.45f;
        // Spreads the strings evenly from -0.5 for the lowest to -0.5 + 5 × 0.2 = 0.5 for the
        // highest.
        config.pan = -0.5f + static_cast<float>(string) * 0.2f;
        description.tracks.push_back(synth_core::TrackDescription{
            synth_core::InstrumentDescription::guitar_string(config), std::nullopt, 1.0f});
    }
    return description;
}

std::vector<ScheduledEvent> strum(std::uint32_t sample_rate, double hold_seconds) {
    // At 48000 Hz this is 720 frames, so the sixth string starts at frame 3600.
    const auto strum_frames = static_cast<std::uint64_t>(strum_seconds * sample_rate);
    const auto release_frame = static_cast<std::uint64_t>(hold_seconds * sample_rate);
    std::vector<ScheduledEvent> events;
    for (std::uint32_t string = 0; string < e_major.size(); ++string) {
        events.push_back({strum_frames * string,
                          EventPayload(EngineCommand{EngineCommand::NoteEvent{
                              TrackNoteEvent::note_on(e_major[string], 0.0f, 0.85f), string}})});
        events.push_back({release_frame, EventPayload(EngineCommand{EngineCommand::NoteEvent{
                                             TrackNoteEvent::note_off(e_major[string]), string}})});
    }
    // The loop pairs each note-on with its note-off, so the list is out of time order, while the
    // renderer takes events from the front and reads the last frame from the back. Stability keeps
    // events of the same frame in the order they were added.
    std::stable_sort(
        events.begin(), events.end(),
        [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });
    return events;
}

} // namespace

std::expected<StereoRender, std::string> render_engine_chord(std::uint32_t sample_rate,
                                                             double hold_seconds) {
    // The ring time is only a ceiling: a hold of 3 s allows 33 s, but rendering ends at silence,
    // with no tail.
    return render_until_silent(six_strings(), sample_rate, strum(sample_rate, hold_seconds),
                               hold_seconds + longest_ring_seconds, 0.0);
}

} // namespace render_string
