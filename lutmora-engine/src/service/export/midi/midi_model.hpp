// The export model of the MIDI export: the project's tempo, its frames as
// ticks, the string tracks with their names, notes and choke controls.
#pragma once

#include <lutmora_engine/service/export/export_scope.hpp>

#include <midi_core/files/write/smf_export.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace lutmora_engine::midi {

// Microseconds per quarter note at `bpm`, rounded to the nearest:
// (60,000,000 + ⌊bpm ÷ 2⌋) ÷ bpm. A tempo of 0 BPM is a program fault.
[[nodiscard]] std::uint32_t tempo_of_bpm(std::uint16_t bpm) noexcept;

// `frames` at `sample_rate` as ticks of 32760 per quarter note at `tempo`,
// rounded half up: ⌊(frames × 32,760,000,000 + ⌊D ÷ 2⌋) ÷ D⌋ with D =
// rate × tempo, in 128-bit arithmetic, truncated to 64 bits. A rate or
// tempo of 0 is a program fault.
[[nodiscard]] std::uint64_t frames_to_ticks(std::uint64_t frames, std::uint32_t sample_rate,
                                            std::uint32_t tempo) noexcept;

// "String {} · open {} · MIDI {}": the string number (6 for index 0, the
// lowest, down to 1), the open pitch's sharp name with its octave (pitch ÷
// 12 − 1, as "E2" or "F#2") and the MIDI number.
[[nodiscard]] std::string string_track_name(std::size_t string, std::uint8_t open_pitch);

struct MidiExportModel {
    midi_core::files::SmfExportHeader header;
    std::vector<midi_core::files::SmfTrack> tracks;
    std::vector<midi_core::files::SmfControl> controls;
};

// The model of `input`, or "MIDI detune needs an explicit bend-aware
// projection" when a compiled note is detuned. Each note keeps at least one
// tick.
[[nodiscard]] std::expected<MidiExportModel, std::string>
build_midi_model(const ExportInput& input);

} // namespace lutmora_engine::midi
