// What one MIDI input's MPE receiver reports of itself: its losses, its
// current zone layout and bend ranges, and its sounding notes.
#pragma once

#include <array>
#include <cstdint>

namespace synth_core {

struct MpeZoneSummary {
    std::uint64_t suppressed_note_ons = 0;
    std::uint64_t unmatched_note_offs = 0;
    std::uint8_t lower_members = 0;
    std::uint8_t upper_members = 0;
    std::array<std::uint8_t, 2> member_ranges{};  // semitones: lower, upper
    std::array<std::uint8_t, 2> manager_ranges{}; // semitones: lower, upper
    std::uint16_t active_notes = 0;               // note entries in use
    bool ids_exhausted = false;

    friend bool operator==(const MpeZoneSummary&, const MpeZoneSummary&) = default;
};

} // namespace synth_core
