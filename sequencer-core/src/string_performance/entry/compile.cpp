// The MIDI note projection of compiled string events.
#include <sequencer_core/string_performance/entry/compile.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace sequencer_core {
namespace {

constexpr std::size_t midi_pitches = 128;

[[nodiscard]] bool undetuned(std::span<const StringEvent> events) noexcept {
    // A NaN detune compares unequal to zero, so it is refused as well.
    return std::all_of(events.begin(), events.end(),
                       [](const StringEvent& event) { return event.detune_cents == 0.0f; });
}

// A quiet stroke must not become velocity 0, which MIDI reads as a note-off: 0.001 scales to
// 0.127, rounds to 0 and is raised to 1. A velocity of 0.5 gives 63.5 and rounds to 64.
[[nodiscard]] std::uint8_t midi_velocity(float velocity) noexcept {
    const double scaled = std::round(static_cast<double>(velocity) * 127.0);
    return static_cast<std::uint8_t>(std::clamp(scaled, 1.0, 127.0));
}

} // namespace

// Cuts a note where the next one of its pitch starts, since a MIDI note-off names only the pitch.
// Events 0 to 100 and 60 to 120 on one pitch give 0 to 60 and 60 to 120. The events must be in
// start order.
std::expected<std::vector<MidiFrameNote>, StringPerformanceError>
compile_string(std::span<const StringEvent> events) {
    if (!undetuned(events)) {
        return std::unexpected(
            StringPerformanceError::plain(StringPerformanceErrorKind::DetuneInMidi));
    }
    std::vector<MidiFrameNote> notes(events.size());
    // Per pitch, the start of the nearest later note of that pitch.
    std::array<std::optional<std::uint64_t>, midi_pitches> next_start{};
    // Walking backwards means the later start is already known, and writing by index keeps the
    // events' order.
    for (std::size_t i = events.size(); i-- > 0;) {
        const StringEvent& event = events[i];
        LUTMORA_INVARIANT(event.pitch < midi_pitches, "compiled pitches are MIDI notes");
        std::optional<std::uint64_t>& later = next_start[event.pitch];
        const std::uint64_t end = later ? std::min(event.end, *later) : event.end;
        notes[i] = MidiFrameNote{event.start, end, event.pitch, midi_velocity(event.velocity)};
        // Stored only after the end is computed, otherwise a note would be cut at its own start.
        later = event.start;
    }
    return notes;
}

std::expected<MidiStringNotes, StringPerformanceError> midi_notes(const StringEvents& events) {
    // All strings are checked before the first is converted, so one detuned event refuses the
    // whole set.
    for (const std::vector<StringEvent>& string_events : events) {
        if (!undetuned(string_events)) {
            return std::unexpected(
                StringPerformanceError::plain(StringPerformanceErrorKind::DetuneInMidi));
        }
    }
    MidiStringNotes notes{};
    for (std::size_t s = 0; s < string_count; ++s) {
        // Each call has its own table of starts, so equal pitches on two strings do not cut each
        // other.
        auto string_notes = compile_string(events[s]);
        if (!string_notes) {
            return std::unexpected(string_notes.error());
        }
        notes[s] = std::move(*string_notes);
    }
    return notes;
}

} // namespace sequencer_core
