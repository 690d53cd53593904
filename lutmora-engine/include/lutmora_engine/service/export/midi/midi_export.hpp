// The MIDI export: a prepared export written as a Standard MIDI File, one
// track per physical string with its compiled notes and an All Sound Off
// controller wherever the string is choked.
#pragma once

#include <lutmora_engine/service/export/export_scope.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace lutmora_engine::midi {

// Ticks per quarter note of every exported file.
inline constexpr std::int16_t export_ppq = 32'760;
// Nylon-string guitar, on every string track.
inline constexpr std::uint8_t string_program = 24;
// All Sound Off, sent with value 0 where a string is choked.
inline constexpr std::uint8_t choke_controller = 120;

// Writes the MIDI file of `input` into the open file `destination` (a
// descriptor the caller owns, such as the temporary file an export is
// published from) at its current offset, without syncing it. The file has
// the conductor track "Tempo" with the project's tempo and no meter, then
// six string tracks, lowest string first, named "String 6 · open E2 · MIDI
// 40" and so on after the sounding open pitch, on program 24 and channel =
// string index, ending at the musical length. Refused with "MIDI detune
// needs an explicit bend-aware projection", the SMF writer's sentence, or
// the system's text of a failed write (the file then holds what was
// written).
[[nodiscard]] std::expected<void, std::string> export_midi(const ExportInput& input,
                                                           int destination);

} // namespace lutmora_engine::midi
