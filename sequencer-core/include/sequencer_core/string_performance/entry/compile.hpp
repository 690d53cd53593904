// The compiled notes as plain MIDI notes, for the MIDI export.
#pragma once

#include <sequencer_core/string_performance/entry/compiled.hpp>
#include <sequencer_core/string_performance/entry/performance_error.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace sequencer_core {

struct MidiFrameNote {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t pitch = 0;
    std::uint8_t velocity = 0; // 1 to 127

    friend bool operator==(const MidiFrameNote&, const MidiFrameNote&) = default;
};

using MidiStringNotes = std::array<std::vector<MidiFrameNote>, string_count>;

// One string's notes in event order. A note ends at its own end or where the
// next note of the same pitch on the string starts, whichever is earlier (a
// re-struck pitch cannot overlap itself in MIDI). Velocity: round(velocity ×
// 127), halves away from zero, limited to 1 to 127. Refused with
// DetuneInMidi when any event's detune is not exactly zero (NaN included).
[[nodiscard]] std::expected<std::vector<MidiFrameNote>, StringPerformanceError>
compile_string(std::span<const StringEvent> events);

// `compile_string` for the six strings; any detuned event of any string
// refuses the whole projection before a note is made.
[[nodiscard]] std::expected<MidiStringNotes, StringPerformanceError>
midi_notes(const StringEvents& events);

} // namespace sequencer_core
