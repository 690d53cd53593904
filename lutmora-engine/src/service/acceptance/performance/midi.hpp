// The suite's own reader of the Standard MIDI Files the product writes. It
// shares nothing with the product's MIDI code, and it is narrow on purpose:
// bounded in size, tracks and events, one constant tempo, metrical timing,
// and strict note bookkeeping per channel, so a file that decodes at all is
// well formed and has no stuck or doubled notes.
#pragma once

#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/infra/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {

inline constexpr std::uint64_t largest_midi_evidence = 1'048'576;
inline constexpr std::uint16_t most_midi_evidence_tracks = 8;
// Both the events of one track and the events recorded in the whole file.
inline constexpr std::size_t most_midi_evidence_events = 8'192;
inline constexpr std::size_t longest_midi_vlq = 4;

inline constexpr std::uint8_t midi_note_off = 0x80;
inline constexpr std::uint8_t midi_note_on = 0x90;
inline constexpr std::uint8_t midi_control_change = 0xB0;
inline constexpr std::uint8_t midi_all_sound_off = 120;
inline constexpr std::uint8_t midi_all_notes_off = 123;

inline constexpr std::string_view midi_too_large_text =
    "MIDI evidence exceeds the bounded independent decoder size";
inline constexpr std::string_view midi_header_text = "MIDI evidence lacks a standard header";
inline constexpr std::string_view midi_track_bound_text = "MIDI evidence track/PPQ bound exceeded";
inline constexpr std::string_view midi_track_header_text = "MIDI evidence omits a track header";
inline constexpr std::string_view midi_truncated_track_text = "Truncated MIDI track";
inline constexpr std::string_view midi_event_bound_text = "MIDI evidence event bound exceeded";
inline constexpr std::string_view midi_truncated_delta_text = "Truncated MIDI delta";
inline constexpr std::string_view midi_long_vlq_text = "MIDI evidence VLQ exceeds four bytes";
inline constexpr std::string_view midi_clock_overflow_text = "MIDI evidence clock overflow";
inline constexpr std::string_view midi_no_status_text = "MIDI evidence ends before its status";
inline constexpr std::string_view midi_running_status_text =
    "MIDI evidence has invalid running status";
inline constexpr std::string_view midi_truncated_sysex_text = "Truncated MIDI SysEx";
inline constexpr std::string_view midi_meta_type_text = "Truncated MIDI meta type";
inline constexpr std::string_view midi_meta_payload_text = "Truncated MIDI meta payload";
inline constexpr std::string_view midi_end_of_track_text =
    "MIDI EndOfTrack is incomplete or followed by data";
inline constexpr std::string_view midi_tempo_size_text = "MIDI tempo has invalid size";
inline constexpr std::string_view midi_tempo_change_text =
    "MIDI evidence has changing/invalid tempo";
inline constexpr std::string_view midi_system_status_text =
    "MIDI evidence contains unsupported system status";
inline constexpr std::string_view midi_channel_data_text =
    "MIDI evidence has truncated/invalid channel data";
inline constexpr std::string_view midi_restruck_text =
    "MIDI restruck an active key without its ordered release";
inline constexpr std::string_view midi_stray_release_text =
    "MIDI released a key outside its actual active channel";
inline constexpr std::string_view midi_incomplete_track_text =
    "MIDI evidence lacks complete EndOfTrack";
inline constexpr std::string_view midi_stuck_keys_text = "MIDI evidence leaves stuck channel keys";
inline constexpr std::string_view midi_trailing_text = "MIDI evidence has trailing bytes";
inline constexpr std::string_view midi_no_tempo_text = "MIDI evidence lacks actual tempo";

// One recorded channel event. `status` is 0x90 for a note on with a velocity
// above 0, 0x80 for a note off or a note on with velocity 0, 0xB0 for a
// control change; `key` and `value` are its two data bytes.
struct MidiEvidenceEvent {
    std::uint64_t track = 0;
    std::uint64_t tick = 0; // absolute within its track
    std::uint8_t channel = 0;
    std::uint8_t status = 0;
    std::uint8_t key = 0;
    std::uint8_t value = 0;

    friend bool operator==(const MidiEvidenceEvent&, const MidiEvidenceEvent&) = default;
};

struct MidiEvidence {
    std::uint16_t ppq = 0;
    std::uint32_t tempo_us_per_quarter = 0;
    std::vector<std::uint64_t> end_ticks;  // the EndOfTrack tick of each track
    std::vector<MidiEvidenceEvent> events; // in file order
    std::uint64_t attack_count = 0;
    std::uint64_t release_count = 0;
    std::uint64_t choke_count = 0; // All Sound Off only
    bool no_stuck_keys = true;

    // Tempo × (largest end tick / ppq), in seconds; 0 without tracks.
    [[nodiscard]] double duration_seconds() const noexcept;
    // The snake_case form the receipts embed.
    [[nodiscard]] json_value::Value to_value() const;
};

// Decodes the file at `path`, or gives the first check it fails.
[[nodiscard]] Outcome<MidiEvidence> decode_midi_evidence(const std::string& path);
// The same on bytes already in memory.
[[nodiscard]] Outcome<MidiEvidence> decode_midi_evidence_bytes(std::string_view bytes);

// The tick of `frame`, rounded half up, computed exactly. `sample_rate` and
// `tempo_us_per_quarter` are above 0.
[[nodiscard]] std::uint64_t frame_to_tick(std::uint64_t frame, std::uint32_t sample_rate,
                                          std::uint32_t tempo_us_per_quarter,
                                          std::uint16_t ppq) noexcept;

} // namespace lutmora_engine::acceptance
